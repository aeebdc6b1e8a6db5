#pragma once

// Markup from outside the program (a note's own HTML) made inert for a page that any browser may
// open: it runs no script and fetches nothing from the network, while its text and formatting
// stay. Pure functions; callable from any thread.

#include <QString>

#include <functional>

namespace inert {

// The Content-Security-Policy meta element that goes first in the head of such a page: no
// script, no connection, no frame or plug-in; pictures only from data: URLs and local files,
// styles only from the page itself.
QString pagePolicy();

// HTML without what runs or fetches, for viewers that ignore the policy too: script elements with
// their content; frames, plug-ins, meta, base and link elements and the roots of SVG and MathML
// (their content stays, as markup); comments; event-handler attributes; URLs other than data: and
// local files in every attribute that takes one (srcset included); CSS url(), image-set() and
// @import to anywhere else, in style elements and attributes alike (see style()). A link (an a or
// area element's href) to the web, mail or a phone number stays: it fetches nothing until the user
// follows it. The title, textarea and style elements keep their content as text. Every tag is
// written anew from what a browser reads.
//
// Time and memory grow in step with the markup's size. POLL, when given, is called every million
// characters or so of reading; it may throw to stop a long note (a worker's cancel). EXAMINED, when
// given, receives the number of characters the reader looked at, its work.
QString markup(const QString& html, const std::function<void()>& poll = {}, qint64* examined = nullptr);

} // namespace inert
