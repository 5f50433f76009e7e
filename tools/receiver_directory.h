#pragma once
// Getting a directory ready for the receiver: the two settings files with
// their defaults, and every directory that they name.
#include <string>
#include <vector>

// Creates the directory a DOS path names, and each missing directory on the
// way, through the drive mapping. False with a reason when a drive is not
// mapped or a directory cannot be made.
bool make_dos_directory(const std::string& dos_path, std::string& error);

// Writes Comm.DAT and filedat.DAT with their defaults into the current
// directory unless they exist, then makes the directories the two files name
// (the log directories and the destination of every file type). The DOS
// paths of the directories go to `made`.
bool prepare_receiver_directory(std::vector<std::string>& made, std::string& error);
