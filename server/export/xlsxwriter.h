#pragma once
// Excel 2007+ workbook writer over libxlsxwriter, in its constant-memory
// mode (rows must be written in order, as the export does). The file is
// written beside the target under a temporary name and renamed over it, so
// a failed export leaves an existing file untouched.

#include "server/export/workbookwriter.h"

#include <QList>
#include <QSet>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace bv::server::exporting {

class XlsxWriter : public WorkbookWriter {
public:
    static constexpr int kMaxRows = 1048576;

    explicit XlsxWriter(QString path);
    ~XlsxWriter() override;
    XlsxWriter(const XlsxWriter &) = delete;
    XlsxWriter &operator=(const XlsxWriter &) = delete;

    int maxRows() const override { return kMaxRows; }
    void addSheet(const QString &name) override;
    void setColumnWidth(int col, int pixels) override;
    void writeText(int row, int col, const QString &text, bool bold = false) override;
    void writeNumber(int row, int col, double value, bool bold = false) override;
    QString save() override;

private:
    lxw_worksheet *sheet();
    QString cellError(int err) const;

    QString m_path;
    QString m_tempPath;
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_bold = nullptr;
    QSet<QString> m_names;
    QString m_error;
};

} // namespace bv::server::exporting
