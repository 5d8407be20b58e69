#pragma once
// Unpacking the runtime archive so that nothing lands outside its folder.
//
// Only entries under "python/" are written, each below `staging`; an entry
// is left out (with a line on standard error) when it is absolute, has a ".."
// part, is a device, fifo or socket, is a hard link to anything but an entry
// under "python/", or is a symbolic link whose target leaves "python/". Owners
// are not restored and setuid, setgid and sticky bits are dropped. After the
// walk, every link that resolves outside "python/" (through chains of links)
// is removed too.

#include "util/result.hpp"

#include <filesystem>

namespace velsor::python {

struct InstallLimits;

// `staging` must exist; the archive's "python" folder becomes staging/python.
// Fails with "Failed to open archive: {}" or "Extraction failed: {}".
Status unpack_runtime_archive(const std::filesystem::path& archive,
                                                          const std::filesystem::path& staging,
                                                          const InstallLimits& limits);

}  // namespace velsor::python
