/*
 * Keeps key bytes in a sodium_malloc block that stays locked except while an Access object lives:
 * its constructor opens the block and its destructor locks it again. One key owns one block, and a
 * move hands over the pointer.
 */
#include "vault/guarded_key.h"

#include <cstring>
#include <new>

GuardedKey::GuardedKey(std::size_t size) : _bytes(sodium_malloc(size)), _size(size)
{
    if (!_bytes)
        throw std::bad_alloc();
    // Zeroing has to come before the lock, as afterwards the block cannot be touched.
    sodium_memzero(_bytes, size);
    sodium_mprotect_noaccess(_bytes);
}

GuardedKey GuardedKey::copyOf(const unsigned char *bytes, std::size_t size)
{
    GuardedKey key(size);
    key.write([&](unsigned char *out) { std::memcpy(out, bytes, size); });
    return key;
}

GuardedKey GuardedKey::copyOf(const QByteArray &bytes)
{
    return copyOf(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()));
}

GuardedKey &GuardedKey::operator=(GuardedKey &&other) noexcept
{
    if (this != &other) {
        if (_bytes)
            sodium_free(_bytes);
        // The moved-from key keeps its size but has no block left to read or write.
        _bytes = std::exchange(other._bytes, nullptr);
        _size = other._size;
    }
    return *this;
}

GuardedKey::~GuardedKey()
{
    if (_bytes)
        sodium_free(_bytes);
}

GuardedKey::Access::Access(void *bytes, Mode mode) : _bytes(bytes)
{
    if (mode == ReadOnly)
        sodium_mprotect_readonly(_bytes);
    else
        sodium_mprotect_readwrite(_bytes);
}

GuardedKey::Access::~Access()
{
    // Locks without counting, so a nested read or write of the same key would lock the outer one
    // out.
    sodium_mprotect_noaccess(_bytes);
}
