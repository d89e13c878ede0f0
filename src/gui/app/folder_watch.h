#pragma once

// The folder trees and lists of the Folders window and of the site mapper are file-system
// models, which watch every folder they have listed and list it again whenever anything in it
// changes. A window out of sight has no use for that work, and a busy folder such as /tmp
// keeps a model stat()ing, sorting and drawing icons all the time, so each window pauses its
// models while it is hidden and wakes them when it is shown.

class QFileSystemModel;

// Stops the model from watching the folders it has listed; it lists nothing again until it is
// woken.
void PauseFolderWatch(QFileSystemModel& model);

// Watches again, and lists anew every folder the model has listed, so that the window shows
// the folders as they are now rather than as they were when it was hidden. Does nothing when
// the model is already watching.
void WakeFolderWatch(QFileSystemModel& model);

// Whether the model is watching its folders.
bool FolderWatchAwake(const QFileSystemModel& model);
