// Removing the frame folder of a deleted card: <program folder>/patientData/<code>.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Something of a card's folder that could not be removed, and the system's reason.
struct RemovalFailure {
    std::filesystem::path path;
    std::string reason;
};

// Removes the folder `patientDataFolder`/<code> with everything in it, and nothing outside
// it: a symbolic link inside (or in the folder's own place) is removed as a link, what it
// names is left untouched; names beside the folder are never looked at; a file system
// mounted inside it (or on the folder itself) is not entered but left whole, and returned.
// Whatever cannot be removed is left and returned (a folder only when its own removal
// failed, not when it merely still holds something that could not be removed). Nothing
// there is no failure.
// The work is linear in the number of entries; each folder level holds one descriptor.
std::vector<RemovalFailure> RemoveCardFolder(const std::filesystem::path& patientDataFolder, int code);
