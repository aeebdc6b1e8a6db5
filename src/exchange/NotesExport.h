#pragma once

// A note as an XHTML page of its own, and the name of its file. Pure functions; callable from
// any thread. The notes page shows notes through notePage too.

#include <NoteRecord.h>

#include <QString>

#include <functional>

// Source id, "-", the first 20 characters of the summary and ".html"; source id and summary
// without the characters sanitizeFileName removes and without controls, the summary cut at a
// code-point boundary, the whole cut to the longest file name (fitFileName).
QString noteFileName(const _NoteRecord& note);
// The XHTML 1.0 Transitional page: the title escaped (and without what XML forbids), the
// content the note's own HTML made inert (inert::markup), the policy that keeps a browser from
// running or fetching anything first in its head; every line feed stored as CR LF. POLL goes to
// inert::markup: a worker's cancel check inside a long note.
QString notePage(const _NoteRecord& note, const std::function<void()>& poll = {});
