#pragma once

#include <stdexcept>

// The error raised by the LZMA subsystem. Its what() is one of a few fixed
// English texts; callers catch it as std::exception and show their own message.
class LzmaError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
