/*
 * Prints rows as left-aligned columns: a first pass takes each column's widest cell over rows of
 * any length, and a second pads cells to that width.
 */
#include "cli/text_table.h"

#include <algorithm>

namespace qlx8::cli {

void TextTable::print(std::ostream& out) const {
    std::vector<std::size_t> widths;
    for (const auto& row : rows_) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    }
    for (const auto& row : rows_) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Pads to the column width plus two, so "ab" in a width-5 column gets 5 blanks; a
            // row's last cell gets no padding.
            if (i + 1 < row.size())
                line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        out << line << "\n";
    }
}

} // namespace qlx8::cli
