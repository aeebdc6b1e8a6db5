#pragma once

#include <QByteArray>
#include <QString>

#include <cstring>

// Many short strings in one block of memory: each piece is an ordinary QByteArray or QString
// (Unit char or char16_t) whose data lies inside the block and holds a reference to it, so a
// file list of a million strings costs one allocation instead of a million. Each piece is
// followed by a zero unit, as Qt's own strings are; modifying a piece copies it first, as with
// any shared string. The block lives as long as its last piece.
//
// Used by one thread while pieces are taken; the pieces themselves are plain values.
template <typename String, typename Unit> class StringBlock
{
public:
    StringBlock() = default;

    // Starts a new block with room for UNITS units, zeros included. The pieces of the previous
    // block keep it.
    void reset(qsizetype units)
    {
        m_block = units > 0 ? String(units, Qt::Uninitialized) : String();
        // The block is not shared yet: this takes no copy, and the pointer stays valid for good.
        m_next = units > 0 ? m_block.data_ptr().data() : nullptr;
        m_end = m_next ? m_next + units : nullptr;
    }

    // A piece of SIZE units that FILL writes through the pointer it is given. A piece the block
    // has no room for gets an allocation of its own.
    template <typename Fill> String take(qsizetype size, Fill fill)
    {
        if (!m_next || m_end - m_next <= size) {
            String own(size, Qt::Uninitialized);
            fill(own.data_ptr().data());
            return own;
        }
        fill(m_next);
        m_next[size] = Unit(0);
        String piece(m_block);
        piece.data_ptr().setBegin(m_next);
        piece.data_ptr().size = size;
        m_next += size + 1;
        return piece;
    }

    String copy(const Unit* data, qsizetype size)
    {
        return take(size, [&](Unit* out) {
            if (size > 0)
                std::memcpy(out, data, size_t(size) * sizeof(Unit));
        });
    }

private:
    String m_block;
    Unit* m_next = nullptr;
    Unit* m_end = nullptr;
};

using ByteBlock = StringBlock<QByteArray, char>;
using TextBlock = StringBlock<QString, char16_t>;
