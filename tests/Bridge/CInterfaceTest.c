/* A C program on the C interface, compiled as C: it makes a release fail in a folder that
 * refuses new files (immutable for root, read-only for anybody else) and sees the failure in the
 * level's outcome, with the document left whole. Exits 0 when everything is as expected. */

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Bridge/Definition/QelDefinitionC.h"

/* Counted rather than fatal: main runs on after a failed expectation and turns the count into its
   exit code. */
static int iFailures = 0;

static void vExpect(int boHolds, const char* szWhat) {
    if (!boHolds) {
        fprintf(stderr, "failed: %s\n", szWhat);
        ++iFailures;
    }
}

/* The UTF-16 form of ASCII text, in `aBuffer` of room for 512 code units. */
static int32_t iWide(const char* szText, char16_t* aBuffer) {
    /* Each char becomes one code unit, which holds for ASCII only. Text is cut at 511 units and no
       terminator is written, so callers must pass the returned length along. */
    int32_t i = 0;
    for (; szText[i] != '\0' && i < 511; ++i) {
        aBuffer[i] = (char16_t)szText[i];
    }
    return i;
}

/* Lets `szFolder` refuse new files, or take them again. */
static int boRefusing(const char* szFolder, int boOn) {
    /* Permission bits do not hold root back, so chmod serves ordinary users only and root needs
       the immutable flag. */
    if (geteuid() != 0) {
        return chmod(szFolder, boOn ? 0555 : 0755) == 0;
    }
    const int iFile = open(szFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int iFlags = 0;
    /* Each step runs only if the one before succeeded, so a folder that cannot be opened, or a
       file system without these flags, gives 0. */
    int boDone = iFile >= 0 && ioctl(iFile, FS_IOC_GETFLAGS, &iFlags) == 0;
    if (boDone) {
        /* Changes the one bit in the flags just read, so the folder's other attributes survive. */
        iFlags = boOn ? (iFlags | FS_IMMUTABLE_FL) : (iFlags & ~FS_IMMUTABLE_FL);
        boDone = ioctl(iFile, FS_IOC_SETFLAGS, &iFlags) == 0;
    }
    if (iFile >= 0) {
        close(iFile);
    }
    return boDone;
}

static QelItem* pItemMake(const char* szId) {
    char16_t aId[512];
    const int32_t iLength = iWide(szId, aId);
    QelItem* pItem = NULL;
    /* The id serves as the name too, and the description has length 0. A failed creation is
       counted and the handle is returned as it stands. */
    vExpect(qelItemCreate(aId, iLength, aId, iLength, aId, 0, &pItem) == iQelOk, "item");
    return pItem;
}

int main(void) {
    char szRoot[] = "/tmp/qel-c-XXXXXX";
    /* mkdtemp writes the chosen name over the X's, which is why the path is a writable array. Exit
       code 2 tells a failed setup from failed expectations, which give 1. */
    if (mkdtemp(szRoot) == NULL) {
        return 2;
    }
    /* Parents come before their children, because mkdir makes one level at a time. */
    const char* const aszFolders[] = {
        "sys",     "sys/Resources",      "sys/Resources/Definitions", "user", "user/Definitions",
        "project", "project/Definitions"};
    char szPath[1024];
    for (size_t i = 0; i < sizeof aszFolders / sizeof aszFolders[0]; ++i) {
        snprintf(szPath, sizeof szPath, "%s/%s", szRoot, aszFolders[i]);
        mkdir(szPath, 0755);
    }
    char16_t aSystem[512], aUser[512], aProject[512];
    snprintf(szPath, sizeof szPath, "%s/sys", szRoot);
    const int32_t iSystem = iWide(szPath, aSystem);
    snprintf(szPath, sizeof szPath, "%s/user", szRoot);
    const int32_t iUser = iWide(szPath, aUser);
    snprintf(szPath, sizeof szPath, "%s/project", szRoot);
    const int32_t iProject = iWide(szPath, aProject);
    QelAdmin* pAdmin = NULL;
    vExpect(qelAdminCreate(aSystem, iSystem, aUser, iUser, aProject, iProject, &pAdmin) == iQelOk,
            "an administrator of its own");

    QelItem* pRoot = pItemMake("def");
    QelNode* pNode = NULL;
    vExpect(qelNodeCreate(pRoot, &pNode) == iQelOk, "node");
    /* Starts as -1 so that a result never written is not taken for a real one. */
    int32_t iResult = -1;
    vExpect(qelAdminDefinitionCreateResult(pAdmin, pNode, 1, &iResult) == iQelOk &&
                iResult == iQelEditDone,
            "the definition is created at the user level");

    QelWriteAccess* pAccess = NULL;
    /* Three units without a terminator: the interface goes by the length passed beside the
       pointer. */
    char16_t aDef[] = {'d', 'e', 'f'};
    vExpect(qelAdminWriteAccessGet(pAdmin, aDef, 3, &pAccess) == iQelOk, "write access");
    int32_t boLocked = 0;
    vExpect(qelWriteAccessLock(pAccess, 1, &boLocked) == iQelOk && boLocked == 1, "lock");
    QelItem* pNew = pItemMake("n");
    vExpect(qelWriteAccessItemSetResult(pAccess, aDef, 3, pNew, 1, &iResult) == iQelOk &&
                iResult == iQelEditDone,
            "the item is set");

    snprintf(szPath, sizeof szPath, "%s/user/Definitions", szRoot);
    /* The folder refuses files only after the lock and the edit have succeeded, so the release is
       the step that meets the refusal. */
    vExpect(boRefusing(szPath, 1), "the folder refuses new files");
    /* The expectations below do not accept -2, so a slot that the release leaves unwritten shows. */
    int32_t aOutcomes[3] = {-2, -2, -2};
    vExpect(qelWriteAccessRelease(pAccess, aOutcomes, 3) == iQelOk, "release");
    /* Undone right after the release, before any check, since the folder could not be removed at
       the end while it is immutable or read-only. */
    boRefusing(szPath, 0);
    vExpect(aOutcomes[0] == iQelSaveNotLocked && aOutcomes[1] == iQelSaveWriteFailed &&
                aOutcomes[2] == iQelSaveNotLocked,
            "the user level is told as not written");
    const char16_t* pText = NULL;
    int64_t iLength = 0;
    vExpect(qelSaveOutcomeText(aOutcomes[1], &pText, &iLength) == iQelOk && iLength > 0,
            "the outcome has a text");

    /* The document is whole: the definition alone, without the new item. */
    snprintf(szPath, sizeof szPath, "%s/user/Definitions/def.xml", szRoot);
    FILE* pFile = fopen(szPath, "rb");
    /* Zeroed, and read with one byte to spare, so that the content is a terminated string for
       strstr. */
    char szContent[4096] = {0};
    const size_t iRead = pFile == NULL ? 0 : fread(szContent, 1, sizeof szContent - 1, pFile);
    if (pFile != NULL) {
        fclose(pFile);
    }
    vExpect(iRead > 0 && strstr(szContent, "<definition id=\"def\"") != NULL &&
                strstr(szContent, "id=\"n\"") == NULL,
            "the document keeps its previous content");

    qelWriteAccessFree(pAccess);
    qelItemFree(pNew);
    qelNodeFree(pNode);
    qelItemFree(pRoot);
    qelAdminFree(pAdmin);
    char szCommand[1100];
    snprintf(szCommand, sizeof szCommand, "rm -rf '%s'", szRoot);
    if (system(szCommand) != 0) {
        fprintf(stderr, "could not remove %s\n", szRoot);
    }
    return iFailures == 0 ? 0 : 1;
}
