// The words of an error from one of the container libraries (libewf, libqcow,
// libvmdk, libvhdi share one error shape): the innermost cause, one line.
#pragma once

#include <string>

namespace tarnwick {

template <typename Error, typename Print, typename Free>
std::string TakeLibraryError(Error*& error, Print print, Free release) {
    if (!error) return {};
    char text[1024] = {};
    print(error, text, sizeof text);
    release(&error);
    error = nullptr;
    // The libraries print a backtrace, outermost call last; the first line
    // says what went wrong at the bottom.
    std::string message(text);
    std::size_t newline = message.find('\n');
    if (newline != std::string::npos) message.resize(newline);
    while (!message.empty() && (message.back() == '.' || message.back() == ' ')) message.pop_back();
    // "libewf_segment_file_read: unable to ..." -> "unable to ..."
    std::size_t colon = message.find(": ");
    if (colon != std::string::npos && message.compare(0, 3, "lib") == 0)
        message.erase(0, colon + 2);
    return message;
}

}  // namespace tarnwick
