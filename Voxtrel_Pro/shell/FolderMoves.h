// Moves of the application's data folders that never lose what they move: nothing is removed
// before its copy is complete, and no folder is moved into one that already exists.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/foundation/Files.h"

struct FolderCopy {
    std::filesystem::path from;
    std::filesystem::path to;
};

// Merge-copies each folder into its target, made with its parents when missing: a file of the
// same name is replaced, every other file of the target stays; links are copied as links.
// All or nothing: every file is first copied beside its place and put in place only when every
// copy succeeded, so on an error the targets are as they were (a file or folder where the
// other kind is copied, or a pipe or device in a source, is an error).
fnd::FileResult mergeCopyFolders(const std::vector<FolderCopy>& copies);
fnd::FileResult mergeCopyFolder(const std::filesystem::path& from, const std::filesystem::path& to);
// Merge-copies the folder, then removes it once every copy succeeded.
fnd::FileResult mergeMoveFolder(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames a folder, only while nothing exists at the target (checked by the rename itself). Across
// file systems it copies the folder beside the target, puts the copy in place and then removes
// the source. On an error the source is whole and the target as it was, except when only the
// removal of the source failed: then both hold everything.
fnd::FileResult renameFolder(const std::filesystem::path& from, const std::filesystem::path& to);
