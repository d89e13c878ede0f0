#include "gui/app/folder_watch.h"

#include <QFileSystemModel>
#include <QStringList>

namespace {

// The folders under from (from included) whose contents the model has listed. A folder that
// is not listed has no rows, so the walk visits each row the model holds once.
void CollectListed(const QFileSystemModel& model, const QModelIndex& from, QStringList& listed) {
    if (!from.isValid() || !model.isDir(from) || model.canFetchMore(from))
        return;
    listed << model.filePath(from);
    for (int row = 0; row < model.rowCount(from); ++row)
        CollectListed(model, model.index(row, 0, from), listed);
}

// Lists the folders again. The model lists a folder it has listed before only once the folder
// is no longer marked as listed, and it drops that mark when its root moves away from the
// folder. So the root visits every folder in turn, each time moving on to the list of drives
// (which lists no folder and so changes no row), and comes back; each folder is then fetched,
// which lists it afresh and, while the model watches, watches it.
void Relist(QFileSystemModel& model, const QStringList& folders) {
    const QString root = model.rootPath();
    const QString drives;
    model.setRootPath(drives);
    for (const QString& folder : folders) {
        if (folder == root)
            continue;
        model.setRootPath(folder);
        model.setRootPath(drives);
    }
    model.setRootPath(root);
    for (const QString& folder : folders) {
        const QModelIndex index = model.index(folder);
        if (index.isValid() && model.canFetchMore(index))
            model.fetchMore(index);
    }
}

}  // namespace

void PauseFolderWatch(QFileSystemModel& model) {
    model.setOption(QFileSystemModel::DontWatchForChanges, true);
}

bool FolderWatchAwake(const QFileSystemModel& model) {
    return !model.testOption(QFileSystemModel::DontWatchForChanges);
}

void WakeFolderWatch(QFileSystemModel& model) {
    if (FolderWatchAwake(model))
        return;
    model.setOption(QFileSystemModel::DontWatchForChanges, false);
    const QString root = model.rootPath();
    if (root.isEmpty())
        return;
    QStringList listed;
    CollectListed(model, model.index(root), listed);
    if (listed.isEmpty())
        return;
    Relist(model, listed);
}
