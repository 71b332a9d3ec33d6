/*
 * Encodes a picture as PNG in memory, then writes it to a path in a way chosen by what currently
 * stands at that path. writePng copies each pixel's bytes into RGB order and has stb_image_write
 * append the encoded PNG to a vector through appendBytes. It then asks inspect what the path is. A
 * missing name or regular file goes to writeBeside, which writes a randomly named temporary in the
 * same folder and renames it over the path; a device, pipe or other special file goes to
 * writeInPlace, which writes straight into it; links, folders and lookup errors are refused. Each
 * helper returns an empty string on success and a reason text otherwise, and outputNameRefusal
 * separately rejects names whose extension belongs to another picture format.
 */
#if defined(_WIN32)
// rand_s is declared only when this comes before the C library's headers.
#define _CRT_RAND_S
#endif

#include "host/picture_io.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include "host/system_text.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <stb_image_write.h>

namespace {

// Used by inspect on both platforms, and by writeInPlace when O_NOFOLLOW makes open fail with
// ELOOP.
const char kLinkRefusal[] = "it is a symbolic link; name the file it points to";

// Callback for stbi_write_png_to_func: pContext is the vector passed in, and each call appends
// size bytes, so the whole PNG collects in order.
void appendBytes(void* pContext, void* pData, int size) {
    auto* pOut = static_cast<std::vector<std::uint8_t>*>(pContext);
    const auto* pBytes = static_cast<const std::uint8_t*>(pData);
    pOut->insert(pOut->end(), pBytes, pBytes + size);
}

// The path up to its file name, the separator included ("" for a bare name).
std::string folderOf(const std::string& path) {
#if defined(_WIN32)
    // On Windows a colon also ends the folder part, so "C:pic.png" gives "C:".
    const std::size_t end = path.find_last_of("/\\:");
#else
    const std::size_t end = path.rfind('/');
#endif
    // Keeping the separator lets callers simply append a name: "a/b/c.png" gives "a/b/".
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// What stands at the output's name, as the writer treats it.
enum class Target { kMissing, kFile, kSpecial, kRefused };

#if defined(_WIN32)

// Falls back to the error number when systemText gives nothing, because an empty reason would read
// as success.
std::string systemMessage(DWORD code) {
    const std::string text = systemText(code);
    return text.empty() ? "error " + std::to_string(code) : text;
}

// Each rand_s call gives 32 bits, so two calls fill the 64-bit word; if either call fails, so does
// this.
bool randomWord(std::uint64_t& word) {
    unsigned int low = 0, high = 0;
    if (rand_s(&low) != 0 || rand_s(&high) != 0) return false;
    word = static_cast<std::uint64_t>(high) << 32 | low;
    return true;
}

// A device (NUL, CON, a pipe) is no disk file; a reparse point is a link.
Target inspect(const std::string& path, std::string& reason) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than its target, and
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory be opened, so both can be seen and refused.
    const HANDLE file = CreateFileA(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // Only ERROR_FILE_NOT_FOUND counts as missing; any other failure, such as a missing
        // folder, is refused with its message.
        if (code == ERROR_FILE_NOT_FOUND) return Target::kMissing;
        reason = systemMessage(code);
        return Target::kRefused;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    // Handles that are not disk files (consoles, pipes, NUL) stay kSpecial; disk handles start as
    // refused and become kFile only if they are neither a reparse point nor a directory.
    Target target = Target::kSpecial;
    if (GetFileType(file) == FILE_TYPE_DISK) {
        target = Target::kRefused;
        if (!GetFileInformationByHandle(file, &information))
            reason = systemMessage(GetLastError());
        else if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            reason = kLinkRefusal;
        else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            reason = std::strerror(EISDIR);
        else
            target = Target::kFile;
    }
    CloseHandle(file);
    return target;
}

std::string writeAll(HANDLE file, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t left = bytes.size() - done;
        // WriteFile takes a DWORD length, so at most 1 GiB goes per call; a 3 GiB buffer takes
        // three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr))
            return systemMessage(GetLastError());
        // A successful write of zero bytes would otherwise loop forever, so it becomes an I/O
        // error.
        if (written == 0) return std::strerror(EIO);
        done += written;
    }
    return {};
}

// Declared ahead because writeInPlace falls back to it.
std::string writeBeside(const std::string& path, const std::vector<std::uint8_t>& bytes);

std::string writeInPlace(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return systemMessage(GetLastError());
    // A disk file now at the name takes the temporary-and-rename route instead, as if inspect had
    // found a file.
    if (GetFileType(file) == FILE_TYPE_DISK) {
        // It was made a file since it was looked at.
        CloseHandle(file);
        return writeBeside(path, bytes);
    }
    std::string reason = writeAll(file, bytes);
    // A failed close is reported only when the writing itself succeeded, so the first error is the
    // one returned.
    if (!CloseHandle(file) && reason.empty()) reason = systemMessage(GetLastError());
    return reason;
}

std::string writeBeside(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::uint64_t word = 0;
    // The temporary is named from 16 hex digits of the word; for example, word 0x1f gives
    // ".qel-host-000000000000001f" in the target's folder.
    if (!randomWord(word)) return "no random name for a temporary file";
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(word));
    const std::string temporary = folderOf(path) + ".qel-host-" + suffix;
    // CREATE_NEW fails rather than reuse an existing name, and share mode 0 keeps others from
    // opening the temporary while it is written.
    const HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return systemMessage(GetLastError());
    std::string reason = writeAll(file, bytes);
    if (!CloseHandle(file) && reason.empty()) reason = systemMessage(GetLastError());
    if (reason.empty()) {
        // The path is looked at again after writing because it may have changed meanwhile; a link,
        // folder or error found now keeps inspect's reason, and the move is skipped.
        const Target now = inspect(path, reason);
        if (now == Target::kSpecial) reason = "it was replaced while qel-host wrote it";
        if ((now == Target::kMissing || now == Target::kFile) &&
            !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
            reason = systemMessage(GetLastError());
    }
    // On any failure the temporary is deleted; on success it has already been moved onto the path.
    if (!reason.empty()) DeleteFileA(temporary.c_str());
    return reason;
}

#else

Target inspect(const std::string& path, std::string& reason) {
    struct stat status;
    // lstat does not follow links, so a symbolic link is seen as itself and refused.
    if (lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) return Target::kMissing;
        reason = std::strerror(errno);
        return Target::kRefused;
    }
    if (S_ISREG(status.st_mode)) return Target::kFile;
    if (S_ISLNK(status.st_mode)) reason = kLinkRefusal;
    else if (S_ISDIR(status.st_mode)) reason = std::strerror(EISDIR);
    else return Target::kSpecial;
    return Target::kRefused;
}

std::string writeAll(int file, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(file, bytes.data() + done, bytes.size() - done);
        // A write interrupted by a signal is retried; any other failure, or a write of zero bytes,
        // ends with a reason.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return std::strerror(written < 0 ? errno : EIO);
        done += static_cast<std::size_t>(written);
    }
    return {};
}

std::string writeBeside(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A FIFO waits here for its reader, as it would for cp.
std::string writeInPlace(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // Without O_CREAT this never creates a file, and O_NOFOLLOW fails with ELOOP if a link has
    // appeared at the name.
    const int file = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) return errno == ELOOP ? kLinkRefusal : std::strerror(errno);
    struct stat status;
    // If fstat fails, the bytes are still written in place.
    if (fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
        // It was made a file since it was looked at.
        close(file);
        return writeBeside(path, bytes);
    }
    std::string reason = writeAll(file, bytes);
    if (close(file) != 0 && reason.empty()) reason = std::strerror(errno);
    return reason;
}

std::string writeBeside(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::uint64_t word = 0;
    if (getentropy(&word, sizeof word) != 0) return std::strerror(errno);
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(word));
    const std::string temporary = folderOf(path) + ".qel-host-" + suffix;
    // An interruption between creating the temporary file and renaming it
    // would leave it behind: the signals that ask to stop wait till then.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, signal);
    // The previous mask is saved in before and restored on every path out of this function.
    sigprocmask(SIG_BLOCK, &stops, &before);
    std::string reason;
    const int file =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0) {
        reason = std::strerror(errno);
    } else {
        reason = writeAll(file, bytes);
        if (close(file) != 0 && reason.empty()) reason = std::strerror(errno);
        if (reason.empty()) {
            const Target now = inspect(path, reason);
            if (now == Target::kSpecial) reason = "it was replaced while qel-host wrote it";
            if ((now == Target::kMissing || now == Target::kFile) &&
                rename(temporary.c_str(), path.c_str()) != 0)
                reason = std::strerror(errno);
        }
        if (!reason.empty()) unlink(temporary.c_str());
    }
    // Restoring the mask lets any blocked stop signal arrive only after the temporary has been
    // renamed or removed.
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return reason;
}

#endif

}  // namespace

// Returns empty for an acceptable name, otherwise a full message. Only the file name is checked,
// so a dot in a folder name does not count: "out/x.JPG" lowercases to "jpg" and is refused, while
// "out/x" and "x.png" pass. The message keeps the extension in its original case.
std::string outputNameRefusal(const std::string& path) {
    static const char* const kOtherFormats[] = {
        "avif", "bmp", "dds", "dib", "exr", "gif", "hdr", "heic", "heif", "ico", "jfif", "jp2",
        "jpe", "jpeg", "jpg", "jxl", "pam", "pbm", "pcx", "pgm", "pic", "pnm", "ppm", "psd",
        "qoi", "svg", "tga", "tif", "tiff", "webp", "xbm", "xpm"};
    const std::string name = path.substr(folderOf(path).size());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* pFormat : kOtherFormats)
        if (extension == pFormat)
            return "cannot write " + path + ": ." + name.substr(dot + 1) +
                   " names another picture format; qel-host writes PNG only";
    return {};
}

bool writePng(const std::string& path, const Picture& picture, std::string& error) {
    // The product is taken in size_t so it does not overflow int; fPixels must hold pixels times
    // fBytesPerPixel bytes.
    const std::size_t pixels = static_cast<std::size_t>(picture.fWidth) * picture.fHeight;
    std::vector<std::uint8_t> rgb(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        // fBytesPerPixel sets the stride, and only the first three bytes are read, reversed: byte
        // 2 becomes red and byte 0 blue, and any further bytes are dropped.
        const std::uint8_t* pPixel = &picture.fPixels[i * picture.fBytesPerPixel];
        rgb[3 * i] = pPixel[2];
        rgb[3 * i + 1] = pPixel[1];
        rgb[3 * i + 2] = pPixel[0];
    }
    std::vector<std::uint8_t> png;
    // The whole PNG is built before the path is touched, so an encoding failure leaves the path as
    // it was.
    if (!stbi_write_png_to_func(appendBytes, &png, picture.fWidth, picture.fHeight, 3, rgb.data(),
                                picture.fWidth * 3)) {
        error = "cannot encode " + path + " as PNG";
        return false;
    }

    std::string reason;
    switch (inspect(path, reason)) {
    case Target::kMissing:
    // The name is switched to the new file only once the whole PNG has been written.
    case Target::kFile: reason = writeBeside(path, png); break;
    case Target::kSpecial: reason = writeInPlace(path, png); break;
    // inspect has already filled in the reason.
    case Target::kRefused: break;
    }
    if (reason.empty()) return true;
    error = "cannot write " + path + ": " + reason;
    return false;
}
