/*
 * Owns the zero-filled buffer; byte access clamps, so any index past the end reaches the last
 * byte.
 */
#include "Command/Cmd.h"

Cmd::Cmd(int size) : m_data(size > 0 ? static_cast<size_t>(size) : 0u, 0) {}

unsigned char* Cmd::operator[](int n) const {
    if (m_data.empty()) return nullptr;
    if (n < 0) n = 0;
    if (n >= GetLen()) n = GetLen() - 1;
    return &m_data[static_cast<size_t>(n)];
}
