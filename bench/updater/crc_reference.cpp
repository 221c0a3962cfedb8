// The reference of full_check_bench.sh: the CRC-32 of every file named on
// standard input (or in the list file given as the argument), one name a
// line, read with a 512 KiB buffer and summed with zlib's crc32() on one
// thread: what a full check cannot avoid doing. A line may carry the
// expected CRC after a tab (upper or lower case hex); files that differ are
// counted and make the exit status 1.
//
// Usage: korvel-bench-crc-reference [list file] < list
// Prints: files, bytes, mismatches, the XOR of all CRCs and the seconds taken
// (the script times the whole process itself).
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::ifstream listFile;
    if (argc > 1) {
        listFile.open(argv[1]);
        if (!listFile) {
            std::fprintf(stderr, "cannot open %s\n", argv[1]);
            return 2;
        }
    }
    std::istream& list = argc > 1 ? static_cast<std::istream&>(listFile) : std::cin;

    const auto start = std::chrono::steady_clock::now();
    std::vector<unsigned char> buffer(512 * 1024);
    unsigned long long files = 0;
    unsigned long long bytes = 0;
    unsigned long long mismatches = 0;
    unsigned long long unreadable = 0;
    uLong xorOfCrcs = 0;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty())
            continue;
        std::string path = line;
        long long expected = -1;
        const auto tab = line.find('\t');
        if (tab != std::string::npos) {
            path = line.substr(0, tab);
            expected = std::strtoll(line.c_str() + tab + 1, nullptr, 16);
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            ++unreadable;
            continue;
        }
        uLong crc = ::crc32(0, nullptr, 0);
        ssize_t got;
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
            crc = ::crc32(crc, buffer.data(), uInt(got));
            bytes += static_cast<unsigned long long>(got);
        }
        ::close(fd);
        if (got < 0) {
            ++unreadable;
            continue;
        }
        ++files;
        xorOfCrcs ^= crc;
        if (expected >= 0 && static_cast<uLong>(expected) != crc)
            ++mismatches;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("files %llu bytes %llu mismatches %llu unreadable %llu crc-xor %08lX seconds %.3f\n",
                files, bytes, mismatches, unreadable, xorOfCrcs, seconds);
    return mismatches == 0 && unreadable == 0 ? 0 : 1;
}
