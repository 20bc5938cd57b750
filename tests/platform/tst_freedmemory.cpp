// What the program asks of the allocator for a long run.
#include "platform/freedmemory.h"

#include <QFile>
#include <QList>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

class TestFreedMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aBlockMadeAfterALargerOneWasFreedIsStillAMappingOfItsOwn()
    {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
        QSKIP("the blocks are glibc's own allocator's");
#else
        platform::keepLargeBlocksApart();
        const auto make = [](size_t bytes) {
            auto *block = static_cast<volatile char *>(std::malloc(bytes));
            for (size_t i = 0; i < bytes; i += 4096)
                block[i] = 1;
            return block;
        };
        // A picture decoded and dropped: the largest block freed so far.
        std::free(const_cast<char *>(make(8 << 20)));
        // Then a list of the size a long chat's messages take, made anew at an arrival.
        const size_t mappedBefore = mallinfo2().hblkhd;
        volatile char *list = make(600 << 10);
        const size_t mappedWith = mallinfo2().hblkhd;
        std::free(const_cast<char *>(list));
        QVERIFY2(mappedWith >= mappedBefore + (600 << 10),
                 qPrintable(QStringLiteral("mapped %1 → %2 bytes").arg(mappedBefore).arg(mappedWith)));
        // Freed, it is given back at once.
        QCOMPARE(mallinfo2().hblkhd, mappedBefore);
#endif
    }

    // A long chat left frees its many small blocks at once; the pages they stood on leave the
    // program's resident memory, though a block made later still stands above them.
    void freedSmallBlocksLeaveResidentMemory()
    {
#if !defined(__GLIBC__) || defined(__SANITIZE_ADDRESS__)
        QSKIP("the blocks are glibc's own allocator's");
#else
        const auto residentKb = [] {
            QFile statm(QStringLiteral("/proc/self/statm"));
            if (!statm.open(QIODevice::ReadOnly))
                return -1L;
            return statm.readAll().split(' ').value(1).toLong() * (getpagesize() / 1024);
        };
        QList<char *> blocks;
        for (int i = 0; i < 40000; ++i) {
            auto *block = static_cast<char *>(std::malloc(1000));
            std::memset(block, 1, 1000);
            blocks.append(block);
        }
        volatile char *above = static_cast<char *>(std::malloc(1000));
        above[0] = 1;
        const long full = residentKb();
        for (char *block : std::as_const(blocks))
            std::free(block);
        platform::returnFreedMemory();
        const long after = residentKb();
        std::free(const_cast<char *>(above));
        QVERIFY2(full - after > 20000, qPrintable(QStringLiteral("resident %1 → %2 KiB").arg(full).arg(after)));
#endif
    }
};

QTEST_GUILESS_MAIN(TestFreedMemory)
#include "tst_freedmemory.moc"
