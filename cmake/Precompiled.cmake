# Precompiled headers: the Qt and standard headers that most files include are parsed once per
# target (or once for all the tests) instead of once per file. Each kind of target gets only the
# headers of the Qt modules it links, so that a file still sees no more of Qt than its target may
# use. The headers' own check (tests/layers, every header compiled alone) never uses them, and
# scripts/lint reads the compile database without them (clang-tidy cannot read GCC's files), so
# a missing include is still found. -DTARNEL_PCH=OFF builds without them.
option(TARNEL_PCH "Precompile the Qt headers that most sources include" ON)

set(TARNEL_PCH_CORE
    <algorithm> <functional> <memory> <optional> <vector>
    <QByteArray> <QCoreApplication> <QDate> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList>
    <QRegularExpression> <QSet> <QString> <QStringList> <QTextStream> <QVariant>)
set(TARNEL_PCH_WIDGETS ${TARNEL_PCH_CORE}
    <QApplication> <QComboBox> <QKeyEvent> <QLabel> <QLineEdit> <QPlainTextEdit> <QPointer>
    <QPushButton> <QTimer> <QWidget>)
set(TARNEL_PCH_TEST ${TARNEL_PCH_WIDGETS} <QProcess> <QSignalSpy> <QTemporaryDir> <QTest>)

# tarnel_precompile(target CORE|WIDGETS|TEST): the target's own precompiled headers of that kind.
function(tarnel_precompile target kind)
    if(TARNEL_PCH)
        target_precompile_headers(${target} PRIVATE ${TARNEL_PCH_${kind}})
    endif()
endfunction()

# tarnel_precompile_from(target donor): the donor's precompiled headers, built once for every
# target that shares the donor's compile flags (the same libraries and definitions).
function(tarnel_precompile_from target donor)
    if(TARNEL_PCH)
        target_precompile_headers(${target} REUSE_FROM ${donor})
    endif()
endfunction()
