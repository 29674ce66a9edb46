#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace qlx8::cli {

// Rows of text printed in columns as wide as their widest cell.
class TextTable {
public:
    explicit TextTable(std::vector<std::string> headings) : rows_{std::move(headings)} {}
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    void print(std::ostream& out) const;

private:
    std::vector<std::vector<std::string>> rows_;
};

} // namespace qlx8::cli
