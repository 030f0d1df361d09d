// The built DLL as a file, as a COM server and as a scheme handler.
#include "common/result_codes.h"
#include "rtsp/mfsource/scheme_handler.h"
#include "tests/mfsource/fixtures.h"
#include "tests/mfsource/loaded_module.h"
#include "tests/support/scripted_server.h"

#include <gtest/gtest.h>

#include <set>

namespace {

class Module : public testing::Test, protected LoadedModule {
protected:
    Module() { StartMediaFoundation(); }

    template <class T>
    const T* At(DWORD address) const
    {
        return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(Handle()) + address);
    }
    const IMAGE_OPTIONAL_HEADER& Header() const
    {
        return At<IMAGE_NT_HEADERS>(At<IMAGE_DOS_HEADER>(0)->e_lfanew)->OptionalHeader;
    }
    template <class T>
    const T* Directory(int entry) const
    {
        return At<T>(Header().DataDirectory[entry].VirtualAddress);
    }

    ComPtr<IClassFactory> Factory() const
    {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(GetClassObject(CLSID_RTSPSchemeHandler, IID_IClassFactory, factory.PutVoid()), S_OK);
        return factory;
    }

    // The work queue lets go of an object a moment after its last callback.
    bool WaitUntilUnloadable() const
    {
        return PollUntil([&] { return CanUnloadNow() == S_OK; });
    }
};

class Handler : public Module {
protected:
    Handler() { Factory()->CreateInstance(nullptr, __uuidof(IMFSchemeHandler), handler.PutVoid()); }

    HRESULT Begin(const std::string& url)
    {
        return handler->BeginCreateObject(Widen(url).c_str(), MF_RESOLUTION_MEDIASOURCE | MF_RESOLUTION_READ, nullptr,
                                          nullptr, callback.Get(), nullptr);
    }

    HRESULT End(const ComPtr<IMFAsyncResult>& result, ComPtr<IMFMediaSource>* source)
    {
        MF_OBJECT_TYPE type = MF_OBJECT_BYTESTREAM;
        ComPtr<IUnknown> object;
        const HRESULT hr = handler->EndCreateObject(result.Get(), &type, object.Put());
        EXPECT_EQ(type, SUCCEEDED(hr) ? MF_OBJECT_MEDIASOURCE : MF_OBJECT_INVALID);
        return SUCCEEDED(hr) ? object.As(source) : hr;
    }

    ComPtr<IMFSchemeHandler> handler;
    const ComPtr<ResultCollector> callback = MakeComObject<ResultCollector>();
};

DWORD CountStreams(IMFMediaSource* source)
{
    ComPtr<IMFPresentationDescriptor> descriptor;
    DWORD count = 0;
    if (SUCCEEDED(source->CreatePresentationDescriptor(descriptor.Put())))
        descriptor->GetStreamDescriptorCount(&count);
    return count;
}

}  // namespace

TEST_F(Module, ExportsFourUndecoratedFunctions)
{
    const auto* exports = Directory<IMAGE_EXPORT_DIRECTORY>(IMAGE_DIRECTORY_ENTRY_EXPORT);
    std::vector<std::string> names;
    for (const DWORD name : std::span(At<DWORD>(exports->AddressOfNames), exports->NumberOfNames))
        names.push_back(At<char>(name));
    EXPECT_EQ(names, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                               "DllUnregisterServer"}));
    EXPECT_EQ(exports->NumberOfFunctions, 4u);
}

TEST_F(Module, ImportsOnlyWhatWindowsShips)
{
    const std::set<std::string> shipped = {"advapi32.dll", "bcrypt.dll",  "gdi32.dll",    "kernel32.dll", "mfplat.dll",
                                           "msvcrt.dll",   "ole32.dll",   "oleaut32.dll", "shlwapi.dll",  "user32.dll",
                                           "version.dll",  "wininet.dll", "ws2_32.dll"};
    const auto* import = Directory<IMAGE_IMPORT_DESCRIPTOR>(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(import->Name, 0u);
    for (; import->Name != 0; ++import) {
        std::string name = At<char>(import->Name);
        EXPECT_TRUE(shipped.contains(CharLowerA(name.data()))) << name;
    }
}

TEST_F(Module, HasAslrDepItsVersionAndTheLoginDialog)
{
    EXPECT_TRUE(Header().DllCharacteristics & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE);
    EXPECT_TRUE(Header().DllCharacteristics & IMAGE_DLLCHARACTERISTICS_NX_COMPAT);
    EXPECT_GT(Header().DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC].Size, 0u);
    EXPECT_TRUE(EnumResourceNamesW(
        Handle(), RT_DIALOG, [](HMODULE, LPCWSTR, LPWSTR, LONG_PTR) WINAPI { return TRUE; }, 0));

    Bytes block(GetFileVersionInfoSizeW(Path().c_str(), nullptr));
    ASSERT_TRUE(GetFileVersionInfoW(Path().c_str(), 0, DWORD(block.size()), block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &size));
    EXPECT_EQ(info->dwFileVersionMS, 0x0001'0000u);
    EXPECT_EQ(info->dwFileVersionLS, 530u);
}

TEST_F(Module, RefusesWhatItCannotMake)
{
    const auto outer = MakeComObject<Token>();
    ComPtr<IUnknown> object;
    EXPECT_EQ(GetClassObject(IID_IUnknown, IID_IClassFactory, object.PutVoid()), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(GetClassObject(CLSID_RTSPSchemeHandler, IID_IMFMediaSource, object.PutVoid()), E_NOINTERFACE);
    EXPECT_EQ(GetClassObject(CLSID_RTSPSchemeHandler, IID_IClassFactory, nullptr), E_POINTER);
    EXPECT_EQ(Factory()->CreateInstance(outer.Get(), __uuidof(IMFSchemeHandler), object.PutVoid()), E_NOINTERFACE);
    EXPECT_EQ(Factory()->CreateInstance(outer.Get(), IID_IUnknown, object.PutVoid()), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(Factory()->CreateInstance(nullptr, IID_IMFMediaSource, object.PutVoid()), E_NOINTERFACE);
    EXPECT_EQ(Factory()->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(Module, StaysLoadedForAServerLockOrAHandler)
{
    const ComPtr<IClassFactory> factory = Factory();
    factory->LockServer(TRUE);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    factory->LockServer(FALSE);
    EXPECT_EQ(CanUnloadNow(), S_OK);

    ComPtr<IUnknown> handler;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, handler.PutVoid()), S_OK);
    EXPECT_EQ(CanUnloadNow(), S_FALSE);
    handler.Reset();
    EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(Handler, ReturnsFailuresAtOnceAndKeepsNothing)
{
    ScriptedServer server;
    server.Intercept("DESCRIBE", [](Exchange& exchange) { exchange.Refuse(404); });
    const std::wstring url = Widen(server.Url());
    EXPECT_EQ(handler->BeginCreateObject(url.c_str(), MF_RESOLUTION_MEDIASOURCE, nullptr, nullptr, nullptr, nullptr),
              E_POINTER);
    EXPECT_EQ(
        handler->BeginCreateObject(url.c_str(), MF_RESOLUTION_BYTESTREAM, nullptr, nullptr, callback.Get(), nullptr),
        E_INVALIDARG);
    EXPECT_EQ(server.Methods(), "");
    EXPECT_EQ(Begin(server.Url()), VXMM_E_RTSP_URL_NOT_FOUND);
    EXPECT_EQ(handler->CancelObjectCreation(nullptr), E_NOTIMPL);

    ASSERT_TRUE(DrainWorkQueue());
    EXPECT_EQ(callback->Count(), 0u);
    EXPECT_TRUE(server.WaitUntilIdle());
    handler.Reset();
    EXPECT_EQ(CanUnloadNow(), S_OK);
}

TEST_F(Handler, GivesEachCreationItsOwnSourceOnce)
{
    ScriptedServer oneStream;
    ScriptedServer twoStreams({.tracks = {H264Track(), G711Track()}});
    ASSERT_EQ(Begin(oneStream.Url()), S_OK);
    const ComPtr<IMFAsyncResult> firstResult = callback->Take();
    ASSERT_EQ(Begin(twoStreams.Url()), S_OK);
    const ComPtr<IMFAsyncResult> secondResult = callback->Take();

    ComPtr<IMFMediaSource> first, second, none;
    ASSERT_EQ(End(firstResult, &first), S_OK);
    EXPECT_EQ(End(firstResult, &none), E_UNEXPECTED);
    ASSERT_EQ(End(secondResult, &second), S_OK);
    handler.Reset();
    EXPECT_EQ(CountStreams(first.Get()), 1u);
    EXPECT_EQ(CountStreams(second.Get()), 2u);
    first->Shutdown();
    second->Shutdown();
}

// Without a URL there is nothing to open, and the source says so until it is shut down.
TEST_F(Handler, MakesAnUnopenedSourceWithoutAUrl)
{
    ASSERT_EQ(handler->BeginCreateObject(nullptr, MF_RESOLUTION_MEDIASOURCE, nullptr, nullptr, callback.Get(), nullptr),
              S_OK);
    ComPtr<IMFMediaSource> source;
    ASSERT_EQ(End(callback->Take(), &source), S_OK);

    ComPtr<IMFPresentationDescriptor> descriptor;
    EXPECT_EQ(source->CreatePresentationDescriptor(descriptor.Put()), MF_E_NOT_INITIALIZED);
    ComPtr<IMFMediaType> type;
    ASSERT_EQ(MFCreateMediaType(type.Put()), S_OK);
    IMFMediaType* types[] = {type.Get()};
    ComPtr<IMFStreamDescriptor> stream;
    ASSERT_EQ(MFCreateStreamDescriptor(0, 1, types, stream.Put()), S_OK);
    IMFStreamDescriptor* streams[] = {stream.Get()};
    ASSERT_EQ(MFCreatePresentationDescriptor(1, streams, descriptor.Put()), S_OK);
    const PROPVARIANT position = Position(0);
    EXPECT_EQ(source->Start(descriptor.Get(), nullptr, &position), MF_E_NOT_INITIALIZED);
    EXPECT_EQ(source->Stop(), MF_E_NOT_INITIALIZED);
    EXPECT_EQ(source->Shutdown(), S_OK);
    EXPECT_EQ(source->Start(descriptor.Get(), nullptr, &position), MF_E_SHUTDOWN);
}

TEST_F(Handler, ShutsDownASourceThatIsNeverCollected)
{
    ScriptedServer abandoned, failed;
    ASSERT_EQ(Begin(abandoned.Url()), S_OK);
    callback->Take();

    ASSERT_EQ(Begin(failed.Url()), S_OK);
    ComPtr<IMFAsyncResult> result = callback->Take();
    result->SetStatus(E_ABORT);
    ComPtr<IMFMediaSource> none;
    EXPECT_EQ(End(result, &none), E_ABORT);
    result.Reset();
    EXPECT_TRUE(failed.WaitUntilIdle());

    handler.Reset();
    EXPECT_TRUE(WaitUntilUnloadable());
    EXPECT_TRUE(abandoned.WaitUntilIdle());
}

TEST_F(Handler, StaysLoadedForAStreamOrAnEngineInterfaceThatOutlivesItsSource)
{
    ScriptedServer server;
    for (const bool bKeepStream : {true, false}) {
        Factory()->CreateInstance(nullptr, __uuidof(IMFSchemeHandler), handler.PutVoid());
        ComPtr<IMFMediaSource> source;
        ASSERT_EQ(Begin(server.Url()), S_OK);
        ASSERT_EQ(End(callback->Take(), &source), S_OK);
        handler.Reset();

        ComPtr<IMFPresentationDescriptor> descriptor;
        source->CreatePresentationDescriptor(descriptor.Put());
        const PROPVARIANT position = Position(0);
        ASSERT_EQ(source->Start(descriptor.Get(), nullptr, &position), S_OK);
        ComPtr<IMFMediaEvent> newStream;
        ASSERT_EQ(source->GetEvent(0, newStream.Put()), S_OK);
        ComPtr<IUnknown> kept = GetEventObject<IUnknown>(std::exchange(newStream, nullptr));
        if (!bKeepStream)
            source->QueryInterface(IID_IMediaSeeking, kept.PutVoid());
        ASSERT_TRUE(kept);

        source->Shutdown();
        ASSERT_TRUE(PollUntil([&] { return CountReferences(source.Get()) == 1; }));
        source.Reset();
        EXPECT_EQ(CanUnloadNow(), S_FALSE);
        kept.Reset();
        EXPECT_EQ(CanUnloadNow(), S_OK);
    }
}
