// The store's page commands, each with the store key as its member "key" and answered from the
// blocking pool:
//   store_read {key, reads: [{id, offset, length}, ...]}: the reads' lines as raw text (store_read.hpp);
//   store_note {key, records}: writes an intake note and answers its name once it is on disk;
//   store_notes {key}: the notes written before the current page loaded, [{note, records}, ...];
//   store_note_keep {key, note, ids}: keeps only those records of the note; answers null.
// A text is what the engine carries to the page whole and fast; a reply's ArrayBuffer arrives as an
// empty object.
#pragma once

struct CommandRequest;

// Takes a store command (true; answered later); false, request untouched, for any other command.
bool take_store_command(CommandRequest& request);
