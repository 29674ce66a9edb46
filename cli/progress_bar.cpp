/*
 * Draws a fixed-width bar on standard error only for a terminal, and erases it on destruction if
 * it was ever drawn.
 */
#include "cli/progress_bar.h"

#include <iostream>
#include <unistd.h>

namespace qlx8::cli {

namespace {

constexpr int kBarWidth = 30;

} // namespace

ProgressBar::ProgressBar(std::string label)
    : label_(std::move(label)), terminal_(::isatty(STDERR_FILENO) != 0) {}

ProgressBar::~ProgressBar() {
    if (drawn_)
        std::cerr << "\r\x1b[K" << std::flush;
}

void ProgressBar::show(int done, int total) {
    // Nothing is drawn off a terminal, and a total of zero or less is skipped before it can
    // divide.
    if (!terminal_ || total <= 0)
        return;
    // For example, done 5 of total 12 gives 5 * 30 / 12 = 12 hashes and 18 spaces.
    const int filled = done * kBarWidth / total;
    std::cerr << "\r\x1b[K" << label_ << " [" << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(kBarWidth - filled), ' ') << "] " << done << "/"
              << total << std::flush;
    drawn_ = true;
}

} // namespace qlx8::cli
