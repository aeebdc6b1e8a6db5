#include "ThumbnailMemory.h"

#include <QMutex>
#include <QThreadPool>

#include <cstring>
#include <vector>

#include <sys/mman.h>

namespace {
constexpr size_t BufferBytes = size_t(thumbnailmemory::Side) * thumbnailmemory::Side * 4;

struct Pool
{
    QMutex mutex;
    std::vector<uchar*> buffers;
};

// Buffers are mapped on their own, not taken from the heap: kept for long, they would otherwise
// sit among short-lived blocks and make the heap grow into new memory for those (a view's grab).
uchar* newBuffer()
{
    void* buffer = mmap(nullptr, BufferBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return buffer == MAP_FAILED ? nullptr : static_cast<uchar*>(buffer);
}

void freeBuffer(uchar* buffer)
{
    munmap(buffer, BufferBytes);
}

// Never destroyed: pictures over its buffers may go after static destruction has begun.
Pool& pool()
{
    static Pool* kept = new Pool;
    return *kept;
}

// Keeps BUFFER unless MaxKept are kept already; true when kept.
bool keep(uchar* buffer)
{
    Pool& p = pool();
    const QMutexLocker lock(&p.mutex);
    if (p.buffers.size() >= size_t(thumbnailmemory::MaxKept))
        return false;
    p.buffers.push_back(buffer);
    return true;
}

void giveBack(void* info)
{
    auto* buffer = static_cast<uchar*>(info);
    if (!keep(buffer))
        freeBuffer(buffer);
}
} // namespace

QImage thumbnailmemory::image()
{
    uchar* buffer = nullptr;
    {
        Pool& p = pool();
        const QMutexLocker lock(&p.mutex);
        if (!p.buffers.empty()) {
            // The last given back is the likeliest still in the processor's caches.
            buffer = p.buffers.back();
            p.buffers.pop_back();
        }
    }
    if (!buffer)
        buffer = newBuffer();
    if (!buffer)
        return QImage(Side, Side, QImage::Format_RGB32);
    return QImage(buffer, Side, Side, Side * 4, QImage::Format_RGB32, giveBack, buffer);
}

void thumbnailmemory::reserve(int count)
{
    const size_t wanted = size_t(qBound(0, count, MaxKept));
    for (;;) {
        {
            Pool& p = pool();
            const QMutexLocker lock(&p.mutex);
            if (p.buffers.size() >= wanted)
                return;
        }
        uchar* buffer = newBuffer();
        if (!buffer)
            return;
        std::memset(buffer, 0, BufferBytes); // the first write of each page is the cost taken here
        if (!keep(buffer)) {
            freeBuffer(buffer);
            return;
        }
    }
}

void thumbnailmemory::reserveInBackground(int count)
{
    QThreadPool::globalInstance()->start([count] { reserve(count); });
}

int thumbnailmemory::kept()
{
    Pool& p = pool();
    const QMutexLocker lock(&p.mutex);
    return int(p.buffers.size());
}
