// A temporary file's own first bytes, kept in memory while the temporary mark stands in their
// place on disk (see kTemporaryMark): whatever is written there is taken here instead, whatever
// is read there is read from here, until the head is put over the mark.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "files/TemporaryFiles.h"

namespace vardel::files {

class KeptHead {
public:
    // Takes what of `pieces`, written from `position` on, falls in the head; `pieces` are left
    // with the rest. Where the rest goes in the file.
    uint64_t TakeFrom(std::span<iovec>& pieces, uint64_t position);
    // Takes what of `size` bytes written at `offset` falls in the head: how many of the first
    // bytes it took.
    size_t TakeFrom(const uint8_t* data, size_t size, uint64_t offset);
    // Puts the head's bytes over what `size` bytes read from the file at `offset` hold there.
    void Overlay(uint8_t* data, size_t size, uint64_t offset) const;
    // The file is cut back to `size` bytes: the head beyond reads as zeros when the file grows
    // again.
    void Cut(uint64_t size);

    // What goes over the mark when a file of `fileSize` bytes is put in place (less than the
    // mark when the file is shorter).
    std::span<const uint8_t> For(uint64_t fileSize) const;

private:
    uint8_t m_bytes[kTemporaryMarkSize] = {};
};

}  // namespace vardel::files
