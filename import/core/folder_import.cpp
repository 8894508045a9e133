/*
 * Copies a folder's JPEG images into a working folder as frame files numbered without gaps.
 * ListFolderImages gathers the regular, non-hidden ".jpg" entries and sorts them with NaturalLess,
 * which uses NaturalCompare to order runs of digits by their value. ImportImageFolder works in a
 * fixed order. It refuses a source that is the target, clears the target's old frame images or
 * creates the target, and lists the source. For each image it checks that it decodes, stages a
 * copy (CopyFileBytes unless a copier is given), commits it under the next number, and at the end
 * syncs the target once. Problems go into the result's failures instead of stopping the import,
 * except a source that is the target, a target that cannot be created and a source that cannot be
 * listed, which return at once.
 */
#include "import/core/folder_import.h"

#include "study/frame_files.h"
#include "study/frame_reader.h"
#include "import/core/progress_reporter.h"
#include "study/descriptor.h"
#include "study/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace studyimport {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Compares the natural keys; returns <0, 0 or >0. Equal keys may still differ in
// letter case or leading zeros; the caller breaks such ties.
int NaturalCompare(const std::string& a, const std::string& b, int& leadingZeroTie)
{
    // i and j move through a and b separately, because digit runs of equal value can differ in
    // length through leading zeros.
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && IsDigit(a[ei])) ++ei;
            while (ej < b.size() && IsDigit(b[ej])) ++ej;
            // Leading zeros are skipped but the last digit is kept, so "000" counts as "0", one
            // digit long.
            std::size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            const std::size_t li = ei - si, lj = ej - sj;
            // Once the zeros are gone, a longer run is a larger number: "img2" comes before
            // "img10" because their runs are 1 and 2 digits long.
            if (li != lj)
                return li < lj ? -1 : 1;
            const int c = a.compare(si, li, b, sj, lj);
            if (c != 0)
                return c;
            // Only the first difference in leading zeros is kept, for NaturalLess to use once the
            // keys are equal: "img01" against "img1" sets 1, so "img1" comes first.
            if (leadingZeroTie == 0 && (si - i) != (sj - j))
                leadingZeroTie = (si - i) < (sj - j) ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const char ca = Lower(a[i]), cb = Lower(b[j]);
        if (ca != cb)
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        ++i;
        ++j;
    }
    // A name whose key is a prefix of the other's sorts first.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

bool HasJpgExtension(const fs::path& p)
{
    const std::string ext = p.extension().string();
    // The extension must be exactly four characters, so ".jpeg" is not taken.
    if (ext.size() != 4 || ext[0] != '.')
        return false;
    return Lower(ext[1]) == 'j' && Lower(ext[2]) == 'p' && Lower(ext[3]) == 'g';
}

bool IsHidden(const fs::path& p)
{
    const std::string name = p.filename().string();
    return !name.empty() && name[0] == '.';
}

std::string ErrorText(const std::error_code& ec)
{
    return ec ? ec.message() : std::string("unknown error");
}

int CopyDescriptor(int from, int to)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        // An interrupted read is retried; any other failure returns its errno, and end of file
        // returns 0.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return errno;
            // A write that moves no byte becomes EIO, because retrying it could loop forever.
            if (w == 0)
                return EIO;
            done += w;
        }
    }
}

} // namespace

bool CopyFileBytes(const fs::path& from, const fs::path& to, std::error_code& error)
{
    const auto fail = [&](int number) {
        error = std::error_code(number, std::generic_category());
        return false;
    };
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return fail(errno);
    // A new file is created owner-only so the temporary stays private while it is written; an
    // existing file keeps its mode.
    Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (out.get() < 0)
        return fail(errno);
    if (const int copied = CopyDescriptor(in.get(), out.get()); copied != 0)
        return fail(copied);
    // The close is checked because a write error can first show when the descriptor is closed.
    if (const int closed = out.Close(); closed != 0)
        return fail(closed);
    error.clear();
    return true;
}

bool NaturalLess(const std::string& a, const std::string& b)
{
    int leadingZeroTie = 0;
    const int c = NaturalCompare(a, b, leadingZeroTie);
    if (c != 0)
        return c < 0;
    // Among equal keys, more leading zeros sort later; plain byte order then settles names that
    // differ only in letter case.
    if (leadingZeroTie != 0)
        return leadingZeroTie < 0;
    return a < b;
}

bool IsFrameImageFile(const fs::directory_entry& entry)
{
    std::error_code ec;
    // Because of the error-code form, an entry whose type cannot be read counts as not an image
    // instead of throwing.
    return entry.is_regular_file(ec) && !IsHidden(entry.path()) && HasJpgExtension(entry.path());
}

std::vector<fs::path> ListFolderImages(const fs::path& folder)
{
    std::vector<fs::path> files;
    // The iterator has no error code, so a folder that cannot be read throws filesystem_error,
    // which ImportImageFolder catches.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (IsFrameImageFile(entry))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return NaturalLess(a.filename().string(), b.filename().string());
    });
    return files;
}

FolderImportResult ImportImageFolder(const fs::path& source, const fs::path& target,
                                     const std::string& prefix, ProgressReporter* progress,
                                     const FrameFileCopier& copyFile)
{
    FolderImportResult result;
    std::error_code ec;

    // Picking the working folder itself as the source would delete the images
    // before they are copied.
    if (fs::exists(source, ec) && fs::exists(target, ec) && fs::equivalent(source, target, ec)) {
        result.failures.push_back({source, "the image folder is the working folder itself"});
        return result;
    }

    // Empty the working folder of its old frame files, or create it.
    if (fs::is_directory(target, ec)) {
        std::vector<fs::path> old;
        // Old files are collected before any is removed, so the removals do not disturb the
        // iteration.
        for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec))
            if (IsFrameImageFile(*it))
                old.push_back(it->path());
        // A listing failure is recorded, but the import goes on into a folder that may still hold
        // old files.
        if (ec)
            result.failures.push_back({target, "cannot list the working folder: " + ErrorText(ec)});
        for (const fs::path& p : old) {
            std::error_code rm;
            // A file that is already gone (false without an error) is not a failure.
            if (!fs::remove(p, rm) && rm)
                result.failures.push_back({p, "cannot delete the old frame file: " + ErrorText(rm)});
        }
    } else {
        // is_directory may have set ec for a missing target.
        ec.clear();
        fs::create_directories(target, ec);
        if (ec) {
            result.failures.push_back({target, "cannot create the working folder: " + ErrorText(ec)});
            return result;
        }
    }

    std::vector<fs::path> images;
    try {
        images = ListFolderImages(source);
    } catch (const fs::filesystem_error& e) {
        result.failures.push_back({source, std::string("cannot list the image folder: ") +
                                               ErrorText(e.code())});
        return result;
    }

    ProgressGuard scope(progress, "Copying files", static_cast<int>(images.size()));
    // k counts only committed copies, so it numbers the files without gaps and becomes frameCount.
    std::int32_t k = 0;
    for (const fs::path& image : images) {
        // A file that only carries the name of an image would fail in the player later.
        try {
            ReadFrameFile(image, FramePixelFormat::Grey);
        } catch (const FrameFileError&) {
            result.failures.push_back({image, "not a JPEG image that can be read"});
            // Every path takes one step, so the progress counts each source image once.
            scope.Step();
            continue;
        }
        // The copy allows no more than its image does.
        std::error_code statusError;
        const fs::file_status status = fs::status(image, statusError);
        if (statusError) {
            result.failures.push_back({image, "cannot copy: " + ErrorText(statusError)});
            scope.Step();
            continue;
        }
        // The copy is made beside its frame file and then put in place: a failed copy
        // leaves no partial file under a number that a later copy would not overwrite.
        const fs::path to = target / FrameFileName(prefix, k);
        try {
            StagedFile::Produce(
                to,
                [&](const fs::path& temporary) {
                    std::error_code cp;
                    // A copier that fails without setting its error code is reported as an I/O
                    // error; the empty text stands for success.
                    const bool copied = copyFile ? copyFile(image, temporary, cp) : CopyFileBytes(image, temporary, cp);
                    return copied ? std::string() : ErrorText(cp ? cp : std::make_error_code(std::errc::io_error));
                },
                Durability::Deferred, status.permissions())
                .Commit();
            ++k;
        } catch (const FileWriteError& e) {
            result.failures.push_back({image, "cannot copy: " + e.reason()});
        }
        scope.Step();
    }
    // One sync makes every copied frame file last.
    if (k > 0) {
        try {
            SyncFileSystem(target);
        } catch (const FileWriteError& e) {
            result.failures.push_back({target, "cannot write the frame files: " + e.reason()});
        }
    }
    result.frameCount = k;
    return result;
}

} // namespace studyimport
