// Stands in for a running game in the tests under Wine: opens the file named
// by its argument as a game opens its data, sharing reading only (no
// FILE_SHARE_WRITE, no FILE_SHARE_DELETE), says "held" on its output and
// keeps the file open until it is killed, or for at most ten minutes. The
// self-update test publishes it as a new updater: started with any other
// arguments, it says so and ends with 2.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::printf("korvel_file_holder: expects one file\n");
        return 2;
    }
    const HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("cannot open: system error %lu\n", GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(10 * 60 * 1000);
    CloseHandle(file);
    return 0;
}
