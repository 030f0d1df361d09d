#pragma once

// The state of a media source. Its streams use the last four.
enum SourceState {
    STATE_INVALID,  // not opened
    STATE_OPENING,  // the URL is loaded, the streams are not built yet
    STATE_STOPPED,
    STATE_PAUSED,
    STATE_STARTED,
    STATE_SHUTDOWN,  // final
};
