#pragma once

// Writing a file that the user names without ever leaving half of it under that name: the bytes
// go to a new file beside the target, and only a complete, flushed file is renamed into place.
// A target in a folder that does not exist or cannot be written fails at once, before anything
// else happens. A target that is a symbolic link stays one: the file it points to is replaced.
// A replaced file keeps its permissions.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillet {

// The full path of p, as the messages name it.
std::string FullPathText(const std::filesystem::path& p);

// The file that writing to p writes: p itself, or, when p is a symbolic link, the file at the
// end of its chain of links (which need not exist yet).
std::filesystem::path LinkTarget(const std::filesystem::path& p);

// Files and folders that must not outlive the program: the temporary files of AtomicFile and
// the private folders of quillet-count. Each is registered in the same step that creates it,
// under one lock, so that none can be created unseen while RemoveTemporaryPaths runs.
//
// Creates a temporary file as open(2) with O_CREAT | O_EXCL would; -1 and errno on failure.
int CreateTemporaryFile(const std::filesystem::path& path);
// Creates a private folder quillet-XXXXXX in the system's temporary folder. Throws
// Error("Cannot create a temporary folder: <reason>").
std::filesystem::path CreateTemporaryFolder();
// Takes a path off the list once it is renamed into place or removed.
void ForgetTemporaryPath(const std::filesystem::path& path);
// Removes every listed file and folder (a folder with what it holds). With refuseNew, no
// temporary file or folder can be created afterwards: the program is ending.
void RemoveTemporaryPaths(bool refuseNew);

class AtomicFile {
  public:
    // Creates the temporary file in the target's folder. Throws Error("Cannot create file %s")
    // with the full target name when that is not possible.
    explicit AtomicFile(const std::filesystem::path& target);
    // Removes the temporary file unless Commit succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends bytes. Throws Error("Cannot create file %s") when the disk refuses them.
    void Write(std::string_view bytes);
    // Overwrites bytes at offset (within what is written) and goes back to the end.
    void WriteAt(long offset, std::string_view bytes);
    // Flushes and closes the temporary file and renames it to the target, replacing an existing
    // file. Throws Error("Cannot create file %s") on failure; the target is then unchanged.
    // With sync, the bytes are on the disk before the rename, so that a crash leaves the old
    // file or the whole new one; a file that no crash must keep (one in a private temporary
    // folder) may skip that wait.
    void Commit(bool sync = true);

    // The temporary file's path, for writers that must write by name (the spreadsheet library).
    // Call CloseForExternalWriter first; Commit then only renames.
    const std::filesystem::path& TemporaryPath() const { return temporary_; }
    void CloseForExternalWriter();

  private:
    [[noreturn]] void Fail();

    std::filesystem::path named_;   // the target as the caller named it, for the messages
    std::filesystem::path target_;  // the file that is replaced
    std::filesystem::path temporary_;
    std::FILE* file_ = nullptr;
    int mode_ = -1;  // the permissions of the file replaced, -1 for a new file
    bool committed_ = false;
};

}  // namespace quillet
