#pragma once

#include <string>

namespace qlx8::cli {

// A one-line progress bar on standard error, drawn only when standard error is a terminal so
// that logs and pipes get no control characters. The line is cleared when the bar goes.
class ProgressBar {
public:
    explicit ProgressBar(std::string label);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void show(int done, int total);

private:
    std::string label_;
    bool terminal_;
    bool drawn_ = false;
};

} // namespace qlx8::cli
