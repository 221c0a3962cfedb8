/*
 * Carries out the publish tool's file operations with Win32 calls on wide-character paths: a hard
 * link, a new file whose security descriptor grants access to its owner alone, and an exchange
 * that is always reported as unsupported. Error texts come from the system's message table.
 */
#include "platform/publishfiles.h"

#include <QFile>

#include <string>

#include <windows.h>
#include <sddl.h>

namespace {

std::wstring wide(const QString& path)
{
    // Win32 calls get backslash separators; the copy leaves the caller's string as it is.
    return QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).toStdWString();
}

QString systemError(DWORD code)
{
    wchar_t* text = nullptr;
    // The system allocates the buffer, hence the pointer's address cast to the buffer type;
    // without a message the code number is reported instead.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString message = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return message;
}

} // namespace

bool linkFile(const QString& from, const QString& to)
{
    // CreateHardLinkW takes the new name first, the reverse of this function's order.
    return CreateHardLinkW(wide(to).c_str(), wide(from).c_str(), nullptr) != 0;
}

PrivateFileResult writePrivateFile(const QString& path, const QByteArray& content, QString& error)
{
    // Full access for the owner, nothing inherited from the folder.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        error = systemError(GetLastError());
        return PrivateFileResult::Failed;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    // CREATE_NEW fails with ERROR_FILE_EXISTS on an existing name, and share mode 0 keeps other
    // openers out while it is written.
    const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // Read at once, before LocalFree can overwrite the last error.
    const DWORD createError = GetLastError();
    LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE) {
        error = systemError(createError);
        return createError == ERROR_FILE_EXISTS ? PrivateFileResult::Exists : PrivateFileResult::Failed;
    }
    DWORD written = 0;
    const bool complete = WriteFile(file, content.constData(), DWORD(content.size()), &written, nullptr)
        && written == DWORD(content.size());
    const bool closed = CloseHandle(file) != 0;
    if (complete && closed)
        return PrivateFileResult::Written;
    error = QStringLiteral("the file could not be written");
    QFile::remove(path);
    return PrivateFileResult::Failed;
}

bool exchangePaths(const QString&, const QString&, bool& supported, QString&)
{
    // Windows has no exchange of two names in one step.
    supported = false;
    return false;
}
