#include "cli/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kiravo {

void Fill_Closed_Standard_Descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free descriptor, which is this one.
        const int stand_in = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (stand_in >= 0 && stand_in != fd) ::close(stand_in);
    }
}

bool Write_Standard_Output(std::string_view text, bool flush) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (written && (!flush || std::fflush(stdout) == 0)) return true;
    const int error = errno != 0 ? errno : EIO;
    std::clearerr(stdout);
    std::fprintf(stderr, "kiravo-cli: cannot write to the standard output: %s.\n",
                 std::strerror(error));
    return false;
}

}  // namespace kiravo
