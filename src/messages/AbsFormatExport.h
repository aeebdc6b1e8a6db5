#pragma once

// Base of the exporters that a worker drives: begin once, exportItem per record in the
// driver's order, end once after the last. The message driver, when it fails or is cancelled,
// stops without calling end; destroying the exporter then undoes what the run left half done.
// The contact export driver calls end after a failure too: end is safe then, and a second time,
// and only the end of a run without failure commits its output.
template <typename T> class AbsFormatExport
{
public:
    virtual ~AbsFormatExport() = default;
    virtual void begin() = 0;
    virtual void exportItem(const T& item) = 0;
    virtual void end() = 0;
};
