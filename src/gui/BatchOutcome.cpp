#include "gui/BatchOutcome.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <filesystem>

#include "frontend/Quantities.h"
#include "frontend/ResultLine.h"

namespace vardel {
namespace {

const char* const kCompleted = "Complete the task";

QString Shown(const std::string& text) { return QFile::decodeName(QByteArray::fromStdString(text)); }

// A file address built from the path's bytes, so that a name that is not UTF-8 still leads to
// its folder.
QUrl LocalFileUrl(const std::string& path) {
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"), QUrl::StrictMode);
}

}  // namespace

BatchOutcome::BatchOutcome(std::string baseFolder) : m_baseFolder(std::move(baseFolder)) {}

void BatchOutcome::Add(const RecordingResult& result) {
    const bool converted = result.status == RecordingResult::Outcome::Converted;
    (converted ? m_totals.converted : m_totals.failed)++;
    m_totals.bytesRead += result.bytesRead;
    // The command line's words: why nothing was written, or what was written and each warning.
    const std::vector<std::string> lines = DescribeResult(result, m_baseFolder);
    if (!converted) {
        m_details.insert(m_details.end(), lines.begin(), lines.end());
        return;
    }
    if (lines.size() > 1) {
        m_warned++;
        // Damage passed over is counted on the recording's own line: it comes first.
        const auto first = result.damagedRegions > 0 ? lines.begin() : lines.begin() + 1;
        m_details.insert(m_details.end(), first, lines.end());
    }
    if (m_outputFolder.empty()) {
        const std::filesystem::path output = std::filesystem::path(m_baseFolder) / result.outputPath;
        m_outputFolder = output.parent_path().string();
    }
}

void BatchOutcome::AddUnreadFolder(const std::string& folder, const std::string& error) {
    m_unreadFolders++;
    m_details.push_back(ShownPath(folder.empty() ? m_baseFolder : folder, m_baseFolder) + ": " + error);
}

Notice BatchOutcome::MakeNotice(double seconds) const {
    Notice notice;
    notice.text = QString::fromLatin1(kCompleted);
    if (m_totals.converted == 0 && m_totals.failed == 0 && m_unreadFolders == 0) {
        notice.informative = QObject::tr("No recordings (*.264) to convert.");
        return notice;
    }
    RunTotals totals = m_totals;
    totals.seconds = seconds;
    // The counts on a line of their own: they are what the user looks for.
    QStringList informative{Shown(FormatCounts(totals))};
    if (m_totals.bytesRead > 0) informative << Shown(FormatThroughput(totals));
    if (m_warned > 0) informative << QString::number(m_warned) + QObject::tr(" converted with warnings");
    if (m_unreadFolders > 0) {
        informative << Shown(FormatCount(m_unreadFolders, "folder could not be read", "folders could not be read"));
    }
    notice.informative = informative.join(QLatin1Char('\n'));
    QStringList details;
    for (const std::string& line : m_details) details << Shown(line);
    notice.detailed = details.join(QLatin1Char('\n'));
    notice.tone = m_totals.converted > 0 ? Notice::Tone::Information : Notice::Tone::Warning;
    if (!m_outputFolder.empty()) notice.folder = LocalFileUrl(m_outputFolder);
    return notice;
}

Notice BatchOutcome::NothingChosen() {
    Notice notice;
    notice.text = QString::fromLatin1(kCompleted);
    notice.informative = QObject::tr("Nothing was chosen: choose a recording or a folder first.");
    return notice;
}

}  // namespace vardel
