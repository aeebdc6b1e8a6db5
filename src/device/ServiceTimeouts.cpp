/*
 * Keeps the two service waits in process-wide atomics, which tests replace for one scope through
 * ScopedServiceTimeoutsForTest.
 */
#include "ServiceTimeouts.h"

#include <atomic>

namespace {

// Atomic, so a service thread reading a wait never sees a torn value.
std::atomic<int> g_normalMs{ServiceTimeouts::kNormalMs};
std::atomic<int> g_longMs{ServiceTimeouts::kLongMs};

} // namespace

int ServiceTimeouts::normalMs()
{
    return g_normalMs.load();
}

int ServiceTimeouts::longMs()
{
    return g_longMs.load();
}

void ServiceTimeouts::set(int normalMs, int longMs)
{
    g_normalMs.store(normalMs);
    g_longMs.store(longMs);
}

// Saves the current waits before setting the new ones, and the destructor puts them back.
ScopedServiceTimeoutsForTest::ScopedServiceTimeoutsForTest(int normalMs, int longMs)
    : m_normalMs(ServiceTimeouts::normalMs()), m_longMs(ServiceTimeouts::longMs())
{
    ServiceTimeouts::set(normalMs, longMs);
}

ScopedServiceTimeoutsForTest::~ScopedServiceTimeoutsForTest()
{
    ServiceTimeouts::set(m_normalMs, m_longMs);
}
