#pragma once
// The run-time layer: the few helpers the program's own code calls directly.

#include "rtl/random.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <stdexcept>

namespace rtl {

// A failure raised by the platform. The message is what the default exception handler shows.
class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message)
        : std::runtime_error(message.toStdString())
        , Message(message)
    {
    }
    QString Message;
};

// Plain decimal digits, "-" before a negative value, no grouping.
QString IntToStr(std::int64_t value);

// Where a failure caught at an event boundary of a widget (painting, the mouse) goes, since no
// exception may pass through the event loop. The application object installs its default handler
// while it exists; without one the failure is dropped.
using ExceptionHandler = void (*)(std::exception_ptr error);
void SetExceptionHandler(ExceptionHandler handler);
void HandleException(std::exception_ptr error);

} // namespace rtl
