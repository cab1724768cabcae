#pragma once
// The bounds the preview process puts on itself once its libraries are
// loaded: how much memory it may map, how much CPU time one preview may take,
// the files it may still open and the system calls it may make. What it reads
// comes from files that anyone on the share may have written, so a reader that
// goes wrong in it can only spend its own bounds: it cannot write a file, read
// one it was not given, start a program, reach the network or load code.

#include <string>
#include <vector>

namespace kelvo::preview::sandbox {

// The address space of the preview process: its libraries take about 0.1 GB
// of it, an A0 sheet rendered at the largest box (4096 pixels a side) a few
// copies of 47 MB; what is left is for the readers' own buffers.
inline constexpr unsigned long long kAddressSpaceBytes = 1536ull << 20;
// CPU time a single preview may take; more ends the process (SIGXCPU).
inline constexpr int kCpuSecondsPerPreview = 5;

// True in a build with AddressSanitizer, which maps terabytes of shadow
// memory: there the allocator's own limits bound the process instead of its
// address space (set by the program in the environment it starts it with).
bool sanitizerBuild();

// Limits the address space (where the build allows it); no core files. False
// on failure.
bool limitMemory();
// Lets the next preview take kCpuSecondsPerPreview of CPU time from now.
void allowCpuForOnePreview();
// The folders a preview may still read by name once its libraries are
// loaded: fonts and what finds them, none of a share.
std::vector<std::string> foldersReadWhileRendering();

// True where the kernel has Landlock, so that restrictFiles can bound the process.
bool fileRulesAvailable();

enum class FileRules { InPlace, Unavailable, Failed };
// From now on no file can be opened by name except for reading beneath one of
// readable: nothing is written, made, renamed or removed anywhere. Unavailable
// on a kernel without Landlock (before Linux 5.13, or switched off), where the
// system-call filter alone bounds what is opened.
FileRules restrictFiles(const std::vector<std::string>& readable);

// Installs the system-call filter; from then on the process can read what it
// has open and files it may read, and write only to descriptors it holds.
// False when the filter could not be installed.
bool filterSystemCalls();

} // namespace kelvo::preview::sandbox
