// Replays the fuzzer's corpus through the same checks, built with the
// ordinary compiler, as a ctest test: an input that once broke a reader (and
// was added to the corpus) keeps being tried on every run, without clang.
//
//   fuzz_replay <corpus folder>...
//
// The checks abort on a broken round trip, which fails the test; a folder
// without inputs fails it too, so that a moved corpus is not passed over.

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const QDir folder(QString::fromLocal8Bit(argv[i]));
        const QStringList names = folder.entryList(QDir::Files, QDir::Name);
        if (names.isEmpty()) {
            std::fprintf(stderr, "no inputs in %s\n", argv[i]);
            return 1;
        }
        for (const QString &name : names) {
            QFile f(folder.filePath(name));
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(f.fileName()));
                return 1;
            }
            const QByteArray bytes = f.readAll();
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
            ++replayed;
        }
    }
    if (replayed == 0) {
        std::fprintf(stderr, "usage: fuzz_replay <corpus folder>...\n");
        return 1;
    }
    std::printf("%d inputs replayed\n", replayed);
    return 0;
}
