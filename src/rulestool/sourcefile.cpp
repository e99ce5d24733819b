/*
 * Opens a source and prepares what its reading needs; the buffer has to be initialized before the
 * members made from it.
 */
#include "rulestool/sourcefile.h"

SourceFile::SourceFile(const std::string& sourcePath)
    : path(sourcePath), buffer(openInputFile(sourcePath)), form(recognizeInputFormat(buffer)), stream(&buffer),
      includes(includesOf(sourcePath, buffer.fd())), abbreviations(abbreviationFileOf(sourcePath, buffer.fd()))
{
}

void checkSourceRead(const SourceFile& source)
{
    checkInputRead(source.buffer, source.path);
}
