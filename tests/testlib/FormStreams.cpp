// The property names of a written component.
#include "tests/testlib/FormStreams.h"

#include "platform/Filer.h"
#include "platform/Properties.h"
#include "platform/Streams.h"

namespace velin::test {

std::vector<UnicodeString> StoredPropertyNames(TComponent& Component) {
    TMemoryStream stream;
    WriteComponent(stream, &Component);
    stream.SetPosition(0);
    TReader reader(stream);
    reader.ReadSignature();
    reader.ReadStr(); // class name
    reader.ReadStr(); // component name
    std::vector<UnicodeString> names;
    while (!reader.EndOfList()) {
        names.push_back(reader.ReadStr());
        reader.SkipValue();
    }
    return names;
}

} // namespace velin::test
