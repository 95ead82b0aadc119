#pragma once

#include <QByteArray>
#include <cstddef>
#include <sodium.h>
#include <utility>

// Key bytes in libsodium guarded memory: no access rights except inside read()/write(),
// zeroed and released when the key goes. Move-only.
class GuardedKey {
public:
    explicit GuardedKey(std::size_t size);
    // Copies plain bytes in at once; the caller wipes its own copy.
    static GuardedKey copyOf(const unsigned char *bytes, std::size_t size);
    static GuardedKey copyOf(const QByteArray &bytes);

    GuardedKey(GuardedKey &&other) noexcept : _bytes(std::exchange(other._bytes, nullptr)), _size(other._size) {}
    GuardedKey &operator=(GuardedKey &&other) noexcept;
    GuardedKey(const GuardedKey &) = delete;
    GuardedKey &operator=(const GuardedKey &) = delete;
    ~GuardedKey();

    std::size_t size() const { return _size; }

    // Runs fn(const unsigned char *) with read access; access is taken away again on
    // every path.
    template <typename Fn>
    decltype(auto) read(Fn &&fn) const
    {
        Access access(_bytes, Access::ReadOnly);
        return std::forward<Fn>(fn)(static_cast<const unsigned char *>(_bytes));
    }

    // Runs fn(unsigned char *) with write access.
    template <typename Fn>
    decltype(auto) write(Fn &&fn)
    {
        Access access(_bytes, Access::ReadWrite);
        return std::forward<Fn>(fn)(static_cast<unsigned char *>(_bytes));
    }

private:
    class Access {
    public:
        enum Mode { ReadOnly, ReadWrite };
        Access(void *bytes, Mode mode);
        ~Access();
        Access(const Access &) = delete;
        Access &operator=(const Access &) = delete;

    private:
        void *_bytes;
    };

    void *_bytes;
    std::size_t _size;
};
