#pragma once

// The waits of every service exchange, in one place. The shipped program never changes them;
// tests shorten them for the length of one scope so time-out paths run in milliseconds.
class ServiceTimeouts
{
public:
    // Sends, replies, the wait for a frame's length and every AFC wait: one minute.
    static int normalMs();
    // The file_relay reply and the sync finish body: one hour.
    static int longMs();

    static constexpr int kNormalMs = 60000;
    static constexpr int kLongMs = 3600000;

private:
    friend class ScopedServiceTimeoutsForTest;
    static void set(int normalMs, int longMs);
};

// Test only: shortens both waits until the guard goes out of scope. Not for use from threads
// other than the test's own while service calls are running elsewhere.
class ScopedServiceTimeoutsForTest
{
public:
    ScopedServiceTimeoutsForTest(int normalMs, int longMs);
    ~ScopedServiceTimeoutsForTest();
    ScopedServiceTimeoutsForTest(const ScopedServiceTimeoutsForTest&) = delete;
    ScopedServiceTimeoutsForTest& operator=(const ScopedServiceTimeoutsForTest&) = delete;

private:
    int m_normalMs;
    int m_longMs;
};
