#pragma once

// The narrow C interface of the native definition library, through which managed code reaches
// the administrator, write accesses, items and nodes. Only these functions are exported, and
// besides them `qel::definition::Node::boHasChildren`.
//
// Conventions:
// - Text goes in as UTF-16 code units, a pointer and a length in code units; the pointer may be
//   null only when the length is 0. Embedded zero code units are kept.
// - Every function that can fail returns a status: iQelOk, or an error code after which
//   qelErrorGet gives the message of the failure. No exception leaves a function. The free
//   functions cannot fail and accept null.
// - Out pointers must not be null. On failure, handles written through them are null.
// - Levels are 0 (system), 1 (user) and 2 (project); any other value is reported as an illegal
//   level and taken as the project level.
// - Handles are owned by the caller, who releases each with its free function exactly once.
//   A write access handle keeps the administrator alive, so handles may be released in any
//   order and on any thread.

#ifdef __cplusplus
#include <cstdint>
extern "C" {
#else
#include <stdint.h>
#include <uchar.h>
#endif

#pragma GCC visibility push(default)

enum QelStatus {
    iQelOk = 0,
    // An exception was raised inside the native library; the message is its text.
    iQelErrorNative = 1,
    // A null handle or out pointer, or a text pointer or length that cannot be right.
    iQelErrorArgument = 2
};

// What an edit that answers did (qel::definition::EditResult): anything but iQelEditDone means
// that nothing was changed, in memory or on disk. qelEditResultText gives each value's text.
enum QelEditResult {
    iQelEditDone = 0,
    iQelEditNotLocked = 1,
    iQelEditParentNotFound = 2,
    iQelEditBelowOtherParent = 3,
    iQelEditIllegalDefinitionId = 4,
    iQelEditIllegalItemId = 5,
    iQelEditSystemLevel = 6,
    iQelEditNoFolder = 7,
    iQelEditWriteFailed = 8,
    iQelEditItemNotFound = 9
};

// What a release did with one level (qel::definition::SaveOutcome); qelSaveOutcomeText gives
// each value's text. iQelSaveNotLocked stands for a level the release did not write, since the
// access did not hold it locked.
enum QelSaveOutcome {
    iQelSaveNotLocked = -1,
    iQelSaveSaved = 0,
    iQelSaveNothingToSave = 1,
    iQelSaveTooLarge = 2,
    // Not written in full (no space, no permission, a read-only file system...):
    // qelWriteAccessSaveCauseGet gives the system's cause.
    iQelSaveWriteFailed = 3,
    // Another program holds the document open so that it cannot be replaced (on Windows, open
    // without delete sharing: a scanner, a backup or sync tool, an editor); trying again later
    // may succeed.
    iQelSaveHeldOpen = 4
};

// The changes of watched definitions, queued for a thread of the caller's.
typedef struct QelChanges QelChanges;
// A shared reference to an administrator.
typedef struct QelAdmin QelAdmin;
// A native definition write access, with a reference keeping its administrator alive.
typedef struct QelWriteAccess QelWriteAccess;
typedef struct QelItem QelItem;
typedef struct QelNode QelNode;
// Items answered by a query, as UTF-16 text: for each item its id, name and description, one
// after the other in one buffer, with one length per text.
typedef struct QelItems QelItems;

// The version of the library: the release number, followed for a build that is not a release by
// the commit it was built from (such as 1.2.0-dev.57.g0123456789ab). The text stays valid.
void qelVersionGet(const char16_t** ppText, int64_t* piLength);

// The message of the last failure on the calling thread, valid until the next failure on this
// thread. Empty when nothing failed yet.
void qelErrorGet(const char16_t** ppText, int64_t* piLength);

// The native level for a managed level value.
int32_t qelLevelConvert(int32_t iLevel, int32_t* piLevel);

// Fixes the folders that the process-wide administrator takes its levels from when the first
// qelAdminInstanceGet creates it: the system directory (which holds Resources/Definitions), the
// user directory and the project directory (each of which holds Definitions). Replaces the
// directories that the environment gives. Once the administrator exists, its folders cannot
// change: the call then fails with iQelErrorArgument and changes nothing.
int32_t qelLevelFoldersSet(const char16_t* pSystem, int32_t iSystemLength, const char16_t* pUser,
                           int32_t iUserLength, const char16_t* pProject, int32_t iProjectLength);

// A new reference to the process-wide administrator, created by the first call.
int32_t qelAdminInstanceGet(QelAdmin** ppAdmin);
// A new administrator of the caller's own, apart from the process-wide one and every other,
// over the given system, user and project directories (as for qelLevelFoldersSet). Two of them
// over the same folders keep their documents apart only through the file locks, as two
// processes do.
int32_t qelAdminCreate(const char16_t* pSystem, int32_t iSystemLength, const char16_t* pUser,
                       int32_t iUserLength, const char16_t* pProject, int32_t iProjectLength,
                       QelAdmin** ppAdmin);
// Called with one report of a violated precondition: its fixed message and the qualified name
// of the function that checked, as UTF-16 (not terminated).
typedef void (*QelReportCallback)(void* pContext, const char16_t* pMessage, int32_t iMessageLength,
                                  const char16_t* pFunction, int32_t iFunctionLength);
// As qelAdminCreate, for an administrator whose reports go to `callback` with `pContext`
// instead of the process's report handler (null: they are dropped): those made on the calling
// thread during a call on the handle, or on a write access got from it, are handed over on that
// thread once the call's work is done, when the administrator is no longer locked, so that the
// callback may call this interface again. Reports of every other handle, and those made on the
// watcher's thread, still go to the process's handler. `callback` and `pContext` must stay
// usable while the handle or a write access got from it lives.
int32_t qelAdminCreateReporting(const char16_t* pSystem, int32_t iSystemLength,
                                const char16_t* pUser, int32_t iUserLength,
                                const char16_t* pProject, int32_t iProjectLength,
                                QelReportCallback callback, void* pContext, QelAdmin** ppAdmin);
void qelAdminFree(QelAdmin* pAdmin);
// The merged item: one item in `*ppItems`, or none when the definition or item is unknown.
int32_t qelAdminItemGet(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                        int32_t iDefinitionIdLength, const char16_t* pItemId, int32_t iItemIdLength,
                        QelItems** ppItems, const char16_t** ppText, const int64_t** ppLengths,
                        int32_t* piCount);
// The items of the ids, given as one buffer `pItemIds` with the length of each id in
// `pItemIdLengths`, served in one locked pass; found items come in request order.
int32_t qelAdminItemsGet(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                         int32_t iDefinitionIdLength, const char16_t* pItemIds,
                         const int32_t* pItemIdLengths, int32_t iItemIdCount, QelItems** ppItems,
                         const char16_t** ppText, const int64_t** ppLengths, int32_t* piCount);
// `*pboHas` is 1 when a level holds the definition, else 0; the definition is loaded if needed.
int32_t qelAdminHasDefinition(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                              int32_t iDefinitionIdLength, int32_t* pboHas);
// Creates the definition `pNode` at the level and writes its document.
int32_t qelAdminDefinitionCreate(const QelAdmin* pAdmin, const QelNode* pNode, int32_t iLevel);
// The same, answering in `*piResult` (a QelEditResult) instead of reporting; refuses the system
// level, a level without a folder and an illegal id, and stores the tree only once its document
// was written.
int32_t qelAdminDefinitionCreateResult(const QelAdmin* pAdmin, const QelNode* pNode, int32_t iLevel,
                                       int32_t* piResult);
// The same, giving besides the system's cause of a document that could not be written, as
// qelWriteAccessSaveCauseGet does for a release (0 and an empty text otherwise); the text stays
// valid until the next call of a cause function on the calling thread.
int32_t qelAdminDefinitionCreateCause(const QelAdmin* pAdmin, const QelNode* pNode, int32_t iLevel,
                                      int32_t* piResult, int32_t* piCode, const char16_t** ppText,
                                      int64_t* piLength);
// The definitions that the level folders hold: one id per entry (one length each), and per
// entry the levels that hold its document as bits 1 << level, in ascending id order.
int32_t qelAdminDefinitionIdsGet(const QelAdmin* pAdmin, QelItems** ppIds, const char16_t** ppText,
                                 const int64_t** ppLengths, const int32_t** ppLevels,
                                 int32_t* piCount);
// The trees of every level that holds the definition, loading it if needed: the levels in
// ascending order, each tree in pre-order with children in ascending id order. Per entry three
// texts (id, name, description), its level, and the index of its parent entry (-1 for the root
// of a level's tree). No entry when the definition is unknown.
int32_t qelAdminTreesGet(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                         int32_t iDefinitionIdLength, QelItems** ppItems, const char16_t** ppText,
                         const int64_t** ppLengths, const int32_t** ppLevels,
                         const int32_t** ppParents, int32_t* piCount);
// Bits of the state of a level that qelAdminLevelsGet gives.
enum QelLevelState {
    // The level's document exists.
    iQelLevelExists = 1,
    // It exists and gave no tree: the reason and place say why.
    iQelLevelUnreadable = 2,
    // The last refresh kept the previous view of the definition, because another process was
    // publishing this level together with others.
    iQelLevelHeldUp = 4
};

// The state of the definition's three levels, loading it if needed: three entries, system, user
// and project, each with two texts (the document's path, empty for a level without a folder; why
// it is unreadable, empty when it is not) and three values in `*ppValues`: the QelLevelState
// bits, and the line and column of the fault (0 without a place).
int32_t qelAdminLevelsGet(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                          int32_t iDefinitionIdLength, QelItems** ppItems, const char16_t** ppText,
                          const int64_t** ppLengths, const int64_t** ppValues, int32_t* piCount);
// Reads again each level document of the definition that changed since it was read, loading
// the definition if needed, so that the next query answers what the documents hold now. Creates
// no folder and no document.
int32_t qelAdminRefresh(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                        int32_t iDefinitionIdLength);
// `*pboLegal` is 1 when the id can name a document, else 0: an administrator answers other ids
// as unknown and gives write accesses for them that reach no document.
int32_t qelDefinitionIdLegal(const char16_t* pDefinitionId, int32_t iDefinitionIdLength,
                             int32_t* pboLegal);
// A write access to the definition, holding no lock.
int32_t qelAdminWriteAccessGet(const QelAdmin* pAdmin, const char16_t* pDefinitionId,
                               int32_t iDefinitionIdLength, QelWriteAccess** ppWriteAccess);

void qelItemsFree(QelItems* pItems);

// Watching, beyond the administrator's standard behaviour: once switched on, a save of any
// level document of a definition the administrator loaded or looked for, by any process, marks
// it stale, the next query reads it again, and subscribers are called.
int32_t qelAdminWatchStart(const QelAdmin* pAdmin);
// Called on the administrator's watcher thread, never while its mutex is held, so that it may
// query the administrator: the definition id as UTF-16 text and the changed levels (0, 1, 2),
// both valid during the call. It must not unwind across this interface.
typedef void (*QelChangeCallback)(void* pContext, const char16_t* pDefinitionId,
                                  int32_t iDefinitionIdLength, const int32_t* pLevels,
                                  int32_t iLevelCount);
// Subscribes `callback`, called with `pContext`; `*piToken` receives the token to unsubscribe.
int32_t qelAdminSubscribe(const QelAdmin* pAdmin, QelChangeCallback callback, void* pContext,
                          uint64_t* piToken);
// After it returns, the callback is not called again. From inside a callback it returns at
// once; elsewhere it waits for a running call of that callback.
int32_t qelAdminUnsubscribe(const QelAdmin* pAdmin, uint64_t iToken);
// For callers whose own threads must hear of changes, as managed runtimes that must not be
// entered from a thread they did not start: a subscription whose changes queue up, one entry
// per definition, until qelChangesWait takes them.
int32_t qelAdminChangesSubscribe(const QelAdmin* pAdmin, QelChanges** ppChanges);
// Waits for the next change: the definition id (valid until the next wait or the release) and
// its changed levels as bits 1 << level. `*pboClosed` is 1, and nothing is taken, once the
// queue is closed and empty.
int32_t qelChangesWait(QelChanges* pChanges, const char16_t** ppDefinitionId,
                       int64_t* piDefinitionIdLength, int32_t* piLevels, int32_t* pboClosed);
// Ends the subscription and wakes the waiter; no change is queued afterwards. Any thread.
void qelChangesClose(QelChanges* pChanges);
// Closes the queue if needed and releases it; no wait may run on it then.
void qelChangesFree(QelChanges* pChanges);

// A new write access that takes over the state and locks of `pSource`, which stays valid and
// holds no lock afterwards.
int32_t qelWriteAccessMove(QelWriteAccess* pSource, QelWriteAccess** ppWriteAccess);
// Writes each locked level's document, releases the locks and frees the handle. What cannot be
// saved then is given up, as are the edits of an access whose last release failed.
void qelWriteAccessFree(QelWriteAccess* pWriteAccess);
// Writes each locked level's document now and releases the locks, telling per level what
// happened: `pOutcomes[level]`, for the levels below `iOutcomeCount`, gets a QelSaveOutcome
// (iQelSaveNotLocked for a level the access did not hold). The levels are saved as one act: all
// of them, or none. When any is not saved, every document keeps its previous content whole and
// the access keeps its locks and edits: release again to try again, or give the edits up with
// qelWriteAccessDiscard (freeing the handle does that too). After a release that saved, the
// handle holds no lock, and a second release writes nothing.
int32_t qelWriteAccessRelease(QelWriteAccess* pWriteAccess, int32_t* pOutcomes,
                              int32_t iOutcomeCount);
// `*pboLocked` is 1 when this call obtained the level's lock, else 0.
int32_t qelWriteAccessLock(QelWriteAccess* pWriteAccess, int32_t iLevel, int32_t* pboLocked);
// Why the last qelWriteAccessLock of the level did not obtain the lock, as the values of
// qel::utilities::LockFailure: 0 when it did not fail, 1 held by another writer, 2 no document
// (it could not be created), 3 a lock file that is not a regular file, 4 a lock file that
// cannot be created or opened, 5 a level without a folder, 6 a file system whose locks stay
// within this machine, 8 a document that changed since it was read and cannot be read now,
// 9 a folder on a read-only file system, 10 no permission to create or open the lock file.
// (7 is never given.) qelWriteAccessLockCauseGet gives the system's cause.
int32_t qelWriteAccessLockFailureGet(const QelWriteAccess* pWriteAccess, int32_t iLevel,
                                     int32_t* piFailure);
// Whether the access's lock of the level, held now, created the level's document, which no
// other writer has saved since: the document holds the definition's root alone, and a host that
// gives the edit up may remove it (qel::definition::WriteAccess::boLockCreated).
int32_t qelWriteAccessLockCreated(const QelWriteAccess* pWriteAccess, int32_t iLevel,
                                  int32_t* pboCreated);
// The operating system's cause of the last failed qelWriteAccessLock of the level (a read-only
// file system, no permission, no space for the missing document): `*piCode` gets the system's
// error number, errno on Linux and the Windows error code (GetLastError) on Windows, or 0 when
// the lock did not fail or its failure had no such cause (a lock held by another writer), and
// `*ppText` with `*piLength` the system's text for it (empty for 0). The text stays valid until
// the next call of either cause function on the calling thread.
int32_t qelWriteAccessLockCauseGet(const QelWriteAccess* pWriteAccess, int32_t iLevel,
                                   int32_t* piCode, const char16_t** ppText, int64_t* piLength);
// The same for the level in the last qelWriteAccessRelease: the cause of a level it did not
// save (no space left, a read-only file system, no permission, a document held open); 0 for a
// level saved, and for one whose failure had no such cause (too large, held back because
// another level failed).
int32_t qelWriteAccessSaveCauseGet(const QelWriteAccess* pWriteAccess, int32_t iLevel,
                                   int32_t* piCode, const char16_t** ppText, int64_t* piLength);
int32_t qelWriteAccessDefinitionCreate(QelWriteAccess* pWriteAccess, const QelNode* pNode,
                                       int32_t iLevel);
// The merged item, copied under the administrator's mutex: one item in `*ppItems`, or none.
int32_t qelWriteAccessItemGet(const QelWriteAccess* pWriteAccess, const char16_t* pItemId,
                              int32_t iItemIdLength, QelItems** ppItems, const char16_t** ppText,
                              const int64_t** ppLengths, int32_t* piCount);
int32_t qelWriteAccessItemSet(QelWriteAccess* pWriteAccess, const char16_t* pParentId,
                              int32_t iParentIdLength, const QelItem* pItem, int32_t iLevel);
int32_t qelWriteAccessItemRemove(QelWriteAccess* pWriteAccess, const char16_t* pItemId,
                                 int32_t iItemIdLength, int32_t iLevel);

// The edits that answer in `*piResult` (a QelEditResult) instead of reporting: they refuse the
// system level, a level without a folder and a level this access does not hold locked, and
// change nothing unless the answer is iQelEditDone. A creation writes its document at once.
int32_t qelWriteAccessItemSetResult(QelWriteAccess* pWriteAccess, const char16_t* pParentId,
                                    int32_t iParentIdLength, const QelItem* pItem, int32_t iLevel,
                                    int32_t* piResult);
int32_t qelWriteAccessItemRemoveResult(QelWriteAccess* pWriteAccess, const char16_t* pItemId,
                                       int32_t iItemIdLength, int32_t iLevel, int32_t* piResult);
int32_t qelWriteAccessDefinitionCreateResult(QelWriteAccess* pWriteAccess, const QelNode* pNode,
                                             int32_t iLevel, int32_t* piResult);
// Gives up the edits of the locked levels: their trees are read again from their documents,
// which stay as they are, and the locks are released. Writes nothing, then or at the release.
int32_t qelWriteAccessDiscard(QelWriteAccess* pWriteAccess);

// The fixed text of a QelEditResult value; iQelErrorArgument for an unknown one. The text stays
// valid for the life of the process.
int32_t qelEditResultText(int32_t iResult, const char16_t** ppText, int64_t* piLength);
// The same for a QelSaveOutcome value of a saved level (not iQelSaveNotLocked).
int32_t qelSaveOutcomeText(int32_t iOutcome, const char16_t** ppText, int64_t* piLength);

int32_t qelItemCreate(const char16_t* pId, int32_t iIdLength, const char16_t* pName,
                      int32_t iNameLength, const char16_t* pDescription, int32_t iDescriptionLength,
                      QelItem** ppItem);
void qelItemFree(QelItem* pItem);

// A node holding a copy of the item, with no children.
int32_t qelNodeCreate(const QelItem* pItem, QelNode** ppNode);
// Adds a child holding a copy of the item; a child with that id gets the item and keeps its
// subtree.
int32_t qelNodeItemAdd(QelNode* pNode, const QelItem* pItem);
// Adds a copy of the whole subtree `pChild` as a child, replacing a child with the same id.
int32_t qelNodeNodeAdd(QelNode* pNode, const QelNode* pChild);
void qelNodeFree(QelNode* pNode);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif
