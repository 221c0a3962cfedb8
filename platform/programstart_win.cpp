#include "platform/programstart.h"

#include <QDir>

#include <windows.h>
#include <shellapi.h>

namespace platform {
namespace {

ProgramStart::Outcome outcomeOf(INT_PTR result)
{
    if (result > 32)
        return ProgramStart::Outcome::Started;
    switch (result) {
    case SE_ERR_FNF:
    case SE_ERR_PNF:
        return ProgramStart::Outcome::NotFound;
    case SE_ERR_ACCESSDENIED:
        return ProgramStart::Outcome::NotPermitted;
    case SE_ERR_NOASSOC:
    case ERROR_BAD_FORMAT:
        return ProgramStart::Outcome::NotAProgram;
    default:
        return ProgramStart::Outcome::Other;
    }
}

} // namespace

ProgramStart startInWorkingFolder(const QString& path, const QString& argument)
{
    // UTF-16 throughout: the ANSI call would read a folder such as
    // C:\Users\Иван\Games in the system code page and miss it.
    const std::wstring file = QDir::toNativeSeparators(QStringLiteral("./") + path).toStdWString();
    const std::wstring parameters = argument.toStdWString();
    auto shellOpen = [&](const wchar_t* operation) {
        return reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, operation, file.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL));
    };
    INT_PTR result = shellOpen(L"open");
    // The program asks for administrator rights: the system asks the player.
    if (result == SE_ERR_ACCESSDENIED)
        result = shellOpen(L"runas");
    const ProgramStart::Outcome outcome = outcomeOf(result);
    return ProgramStart{outcome, outcome == ProgramStart::Outcome::Started ? 0 : int(result)};
}

int refusedPathCode()
{
    return SE_ERR_PNF;
}

} // namespace platform
