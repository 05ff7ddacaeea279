/*
 * Exposes the embedded archive as a view between two linked symbols, without copying any bytes.
 */
#include "launcher/resources/PageArchive.h"

extern "C" const std::byte launcher_page_archive_begin[];
extern "C" const std::byte launcher_page_archive_end[];

namespace Resources {

std::span<const std::byte> PageArchive() {
    return {launcher_page_archive_begin, launcher_page_archive_end};
}

} // namespace Resources
