/*
 * Writes files and creates folders that only the current user may read and write, reporting
 * failure as a bool or as an std::error_code built from errno. The three functions that open a
 * descriptor pass O_CLOEXEC, so a child started by another thread in the meantime never inherits
 * it. append_whole and write_private_file both hand their bytes to the local write_all loop, which
 * copes with partial writes and interrupted calls. The functions share no state and need no order
 * of calls.
 */
#include "platform/posix/file_io.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantlock::platform {

namespace {

// Loops because write may accept fewer bytes than asked: with 10 bytes and a first write of 6, the
// prefix is dropped and the next call writes the remaining 4. On failure errno is left as write
// set it, for the caller to read.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write that accepts 0 bytes counts as a failure, so the loop cannot spin forever.
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

bool append_whole(const std::filesystem::path &file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return false;
    }
    const bool written = write_all(fd, bytes);
    // close comes first in the expression, so it runs even when the write failed and the
    // descriptor is never left open.
    return ::close(fd) == 0 && written;
}

std::error_code write_private_file(const std::filesystem::path &file, std::string_view content) {
    // The old file is removed first so that the O_EXCL open below can succeed; ENOENT only means
    // there was nothing to replace.
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        return {errno, std::system_category()};
    }
    // O_EXCL: the file is ours from its first byte; O_NOFOLLOW: a planted link cannot redirect the secret.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return {errno, std::system_category()};
    }
    std::error_code error;
    // errno is captured right after the failed write, before close could overwrite it.
    if (!write_all(fd, content)) {
        error = {errno, std::system_category()};
    }
    // A close error is reported only when the write succeeded, so the first error is the one
    // returned.
    if (::close(fd) != 0 && !error) {
        error = {errno, std::system_category()};
    }
    return error;
}

std::error_code make_private_folder(const std::filesystem::path &folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return error;
    }
    // create_directories applies the umask and leaves an existing folder's mode untouched, so the
    // mode is set afterwards. Only the last folder is changed; any parents it created keep their
    // mode.
    if (::chmod(folder.c_str(), S_IRWXU) != 0) {
        return {errno, std::system_category()};
    }
    return {};
}

std::error_code make_private_file(const std::filesystem::path &file, bool empty) {
    // Without `empty` there is no O_TRUNC, and an existing file keeps its content.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (empty ? O_TRUNC : 0);
    const int fd = ::open(file.c_str(), flags, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return {errno, std::system_category()};
    }
    std::error_code error;
    // The mode given to open applies only to a newly created file and is reduced by the umask, so
    // fchmod sets 0600 in every case, acting on the descriptor already opened rather than looking
    // up the path again.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        error = {errno, std::system_category()};
    }
    if (::close(fd) != 0 && !error) {
        error = {errno, std::system_category()};
    }
    return error;
}

} // namespace vantlock::platform
