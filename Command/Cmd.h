// One printer command: an owned, zero-filled byte buffer.
#ifndef VORTAN_COMMAND_CMD_H
#define VORTAN_COMMAND_CMD_H

#include <cstddef>
#include <cstdint>
#include <vector>

class Cmd {
public:
    // A size of 0 or less gives an empty command; otherwise `size` zero bytes.
    explicit Cmd(int size);
    Cmd(const Cmd& other) = default;
    Cmd(Cmd&& other) noexcept = default;
    Cmd& operator=(const Cmd&) = delete;
    Cmd& operator=(Cmd&&) = delete;
    ~Cmd() = default;

    // Pointer to byte n, clamped to the first and last byte; null when empty.
    // Text commands put their closing CR with (*this)[GetLen()] and rely on it.
    unsigned char* operator[](int n) const;
    operator unsigned char*() const { return Data(); }
    unsigned char* Data() const { return m_data.empty() ? nullptr : m_data.data(); }
    int GetLen() const { return static_cast<int>(m_data.size()); }
    bool IsEmpty() const { return m_data.empty(); }

private:
    // Builders fill the bytes through the pointer accessors, which are const
    // because a Cmd is handed around by const reference while being sent.
    mutable std::vector<uint8_t> m_data;
};

#endif
