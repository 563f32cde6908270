#pragma once
// A failure the tool reports in one line and ends with a non-zero exit code.
#include <stdexcept>
#include <string>

class TMkdistError : public std::runtime_error {
public:
    explicit TMkdistError(const std::string& Message) : std::runtime_error(Message) {}
};
