// Files that cannot be read: the text a user can act on, the same as the command-line
// tools print (the DICOM toolkit's dicom/core/fileFailure.h builds it).
#include "app/prompter.h"

#include "dicom/core/fileFailure.h"

#include <QDir>

bool IsDicomToolkitFailure(std::exception_ptr error) { return Halvoran::Varnix::IsDicomToolkitFailure(error); }

QString FileFailureText(const QString& path, std::exception_ptr error)
{
    return QString::fromStdString(Halvoran::Varnix::FileFailureText(QDir::toNativeSeparators(path).toStdString(), error));
}
