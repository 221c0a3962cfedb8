#pragma once

#include <QString>

#include <stdexcept>

// A failure the operator has to act on; main() prints the message and stops.
class PublishError : public std::runtime_error
{
public:
    explicit PublishError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }

    QString message() const { return QString::fromUtf8(what()); }
};
