// BitLocker through WMI's Win32_EncryptableVolume (namespace
// root\CIMV2\Security\MicrosoftVolumeEncryption): the protection status and key protectors of a
// volume, its suspension for a number of restarts, and its resumption. Every COM pointer, string
// and variant has an owner here, so that no failing step leaks one; nothing reads the localized
// output of a command.
#include "platform/win32/win32_internal.h"

#include <wbemcli.h>

namespace lwp::win32 {

namespace {

constexpr wchar_t kNamespace[] = L"ROOT\\CIMV2\\Security\\MicrosoftVolumeEncryption";
constexpr wchar_t kClass[] = L"Win32_EncryptableVolume";
// How long one answer of the enumeration may take: a WMI service that stalls must not hold the
// install.
constexpr LONG kEnumTimeoutMs = 30000;

struct ComRelease {
  void operator()(IUnknown* object) const {
    if (object)
      object->Release();
  }
};
template <typename T>
using ComPtr = std::unique_ptr<T, ComRelease>;

// Receives an interface pointer from a call that answers one through T**.
template <typename T>
class ComOut {
 public:
  explicit ComOut(ComPtr<T>& owner) : owner_(owner) {}
  ~ComOut() { owner_.reset(raw_); }
  operator T**() { return &raw_; }

 private:
  ComPtr<T>& owner_;
  T* raw_ = nullptr;
};

class Bstr {
 public:
  explicit Bstr(const wchar_t* text) : value_(SysAllocString(text)) {}
  Bstr() = default;
  ~Bstr() { SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return value_; }
  BSTR* out() {
    SysFreeString(value_);
    value_ = nullptr;
    return &value_;
  }
  explicit operator bool() const { return value_ != nullptr; }

 private:
  BSTR value_ = nullptr;
};

class Variant {
 public:
  Variant() { VariantInit(&value_); }
  ~Variant() { VariantClear(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* get() { return &value_; }
  const VARIANT& operator*() const { return value_; }

 private:
  VARIANT value_;
};

// COM for this thread while the object lives. A thread that already entered another apartment
// (a window thread in a single-threaded one) keeps it and can call WMI from there as well.
class ComApartment {
 public:
  ComApartment() : status_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(status_))
      CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT status() const { return status_ == RPC_E_CHANGED_MODE ? S_OK : status_; }

 private:
  HRESULT status_;
};

// The BitLocker provider answers only calls made with packet privacy, as the caller itself.
HRESULT SetSecurity(IUnknown* proxy) {
  return CoSetProxyBlanket(proxy, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                           RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                           EOAC_NONE);
}

// A uint32 of WMI, which a variant carries as VT_I4 (or a smaller type).
std::optional<uint32_t> Uint32Of(const VARIANT& value) {
  switch (value.vt) {
    case VT_I4:
      return uint32_t(value.lVal);
    case VT_UI4:
      return uint32_t(value.ulVal);
    case VT_I2:
      return uint32_t(uint16_t(value.iVal));
    case VT_UI2:
      return uint32_t(value.uiVal);
    case VT_UI1:
      return uint32_t(value.bVal);
    default:
      return std::nullopt;
  }
}

// One session with the BitLocker namespace, opened on the encryptable volume of one drive.
class EncryptableVolume {
 public:
  // The drive as "C:" only: the letter goes into a query, where nothing else may.
  HRESULT Open(const std::u16string& drive) {
    if (drive.size() != 2 || drive[1] != u':' ||
        !((drive[0] >= u'A' && drive[0] <= u'Z') || (drive[0] >= u'a' && drive[0] <= u'z')))
      return HRESULT(win::WBEM_E_INVALID_PARAMETER_);
    if (HRESULT hr = com_.status(); FAILED(hr))
      return hr;
    ComPtr<IWbemLocator> locator;
    HRESULT hr = CoCreateInstance(
        CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
        reinterpret_cast<void**>(static_cast<IWbemLocator**>(ComOut<IWbemLocator>(locator))));
    if (FAILED(hr))
      return hr;
    Bstr space(kNamespace);
    if (!space)
      return E_OUTOFMEMORY;
    // Bounded: a connection that cannot be made gives up instead of waiting without end.
    hr = locator->ConnectServer(space.get(), nullptr, nullptr, nullptr,
                                WBEM_FLAG_CONNECT_USE_MAX_WAIT, nullptr, nullptr,
                                ComOut<IWbemServices>(services_));
    if (FAILED(hr))
      return hr;
    if (hr = SetSecurity(services_.get()); FAILED(hr))
      return hr;

    std::wstring text = L"SELECT __PATH FROM Win32_EncryptableVolume WHERE DriveLetter = '";
    text += wchar_t(drive[0]);
    text += L":'";
    Bstr language(L"WQL"), query(text.c_str());
    if (!language || !query)
      return E_OUTOFMEMORY;
    ComPtr<IEnumWbemClassObject> found;
    hr = services_->ExecQuery(language.get(), query.get(),
                              WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                              ComOut<IEnumWbemClassObject>(found));
    if (FAILED(hr))
      return hr;
    if (hr = SetSecurity(found.get()); FAILED(hr))
      return hr;
    ComPtr<IWbemClassObject> volume;
    ULONG returned = 0;
    hr = found->Next(kEnumTimeoutMs, 1, ComOut<IWbemClassObject>(volume), &returned);
    if (FAILED(hr))
      return hr;
    if (hr == WBEM_S_TIMEDOUT)
      return WBEM_E_TIMED_OUT;
    if (returned != 1 || !volume)
      return WBEM_E_NOT_FOUND;
    Variant path;
    if (hr = volume->Get(L"__PATH", 0, path.get(), nullptr, nullptr); FAILED(hr))
      return hr;
    if ((*path).vt != VT_BSTR || !(*path).bstrVal)
      return WBEM_E_NOT_FOUND;
    *path_.out() = SysAllocString((*path).bstrVal);
    return path_ ? S_OK : E_OUTOFMEMORY;
  }

  // The in-parameters of `method`, to fill with Put; none for a method that takes none.
  HRESULT InParameters(const wchar_t* method, ComPtr<IWbemClassObject>& in) {
    Bstr name(kClass);
    if (!name)
      return E_OUTOFMEMORY;
    ComPtr<IWbemClassObject> definition;
    HRESULT hr =
        services_->GetObject(name.get(), 0, nullptr, ComOut<IWbemClassObject>(definition), nullptr);
    if (FAILED(hr))
      return hr;
    ComPtr<IWbemClassObject> signature;
    hr = definition->GetMethod(method, 0, ComOut<IWbemClassObject>(signature), nullptr);
    if (FAILED(hr))
      return hr;
    if (!signature)
      return WBEM_E_INVALID_METHOD_PARAMETERS;
    return signature->SpawnInstance(0, ComOut<IWbemClassObject>(in));
  }

  // Runs `method` on the volume; a failure of the call or a nonzero ReturnValue is the answer.
  HRESULT Call(const wchar_t* method, IWbemClassObject* in, ComPtr<IWbemClassObject>& out) {
    Bstr name(method);
    if (!name)
      return E_OUTOFMEMORY;
    HRESULT hr = services_->ExecMethod(path_.get(), name.get(), 0, nullptr, in,
                                       ComOut<IWbemClassObject>(out), nullptr);
    if (FAILED(hr))
      return hr;
    if (!out)
      return WBEM_E_FAILED;
    Variant result;
    if (hr = out->Get(L"ReturnValue", 0, result.get(), nullptr, nullptr); FAILED(hr))
      return hr;
    std::optional<uint32_t> code = Uint32Of(*result);
    if (!code)
      return WBEM_E_TYPE_MISMATCH;
    return HRESULT(*code);
  }

  // A uint32 out-parameter of a call's answer.
  static HRESULT Read(IWbemClassObject* out, const wchar_t* name, uint32_t& value) {
    Variant v;
    if (HRESULT hr = out->Get(name, 0, v.get(), nullptr, nullptr); FAILED(hr))
      return hr;
    std::optional<uint32_t> got = Uint32Of(*v);
    if (!got)
      return WBEM_E_TYPE_MISMATCH;
    value = *got;
    return S_OK;
  }

  HRESULT ProtectorType(BSTR id, uint32_t& type) {
    ComPtr<IWbemClassObject> in, out;
    HRESULT hr = InParameters(L"GetKeyProtectorType", in);
    if (FAILED(hr))
      return hr;
    Variant value;
    value.get()->vt = VT_BSTR;
    value.get()->bstrVal = SysAllocString(id);
    if (!value.get()->bstrVal)
      return E_OUTOFMEMORY;
    if (hr = in->Put(L"VolumeKeyProtectorID", 0, value.get(), 0); FAILED(hr))
      return hr;
    if (hr = Call(L"GetKeyProtectorType", in.get(), out); hr != S_OK)
      return hr;
    return Read(out.get(), L"KeyProtectorType", type);
  }

  HRESULT Protectors(std::vector<uint32_t>& types) {
    ComPtr<IWbemClassObject> out;
    if (HRESULT hr = Call(L"GetKeyProtectors", nullptr, out); hr != S_OK)
      return hr;
    Variant ids;
    if (HRESULT hr = out->Get(L"VolumeKeyProtectorID", 0, ids.get(), nullptr, nullptr); FAILED(hr))
      return hr;
    // No protectors at all comes as a null value.
    if ((*ids).vt == VT_NULL || (*ids).vt == VT_EMPTY)
      return S_OK;
    if ((*ids).vt != (VT_ARRAY | VT_BSTR) || !(*ids).parray || SafeArrayGetDim((*ids).parray) != 1)
      return WBEM_E_TYPE_MISMATCH;
    LONG low = 0, high = -1;
    if (HRESULT hr = SafeArrayGetLBound((*ids).parray, 1, &low); FAILED(hr))
      return hr;
    if (HRESULT hr = SafeArrayGetUBound((*ids).parray, 1, &high); FAILED(hr))
      return hr;
    for (LONG i = low; i <= high; ++i) {
      Bstr id;
      if (HRESULT hr = SafeArrayGetElement((*ids).parray, &i, id.out()); FAILED(hr))
        return hr;
      uint32_t type = 0;
      if (HRESULT hr = ProtectorType(id.get(), type); hr != S_OK)
        return hr;
      types.push_back(type);
    }
    return S_OK;
  }

 private:
  ComApartment com_;
  ComPtr<IWbemServices> services_;
  Bstr path_;
};

}  // namespace

Result<VolumeProtection> Win32Storage::QueryVolumeProtection(const std::u16string& drive) {
  EncryptableVolume volume;
  HRESULT hr = volume.Open(drive);
  VolumeProtection answer;
  ComPtr<IWbemClassObject> out;
  if (hr == S_OK)
    hr = volume.Call(L"GetProtectionStatus", nullptr, out);
  if (hr == S_OK)
    hr = EncryptableVolume::Read(out.get(), L"ProtectionStatus", answer.status);
  if (hr == S_OK)
    hr = volume.Protectors(answer.protectorTypes);
  if (hr != S_OK)
    return Fail(FailWith(WinError(hr)));
  return answer;
}

Result<> Win32Storage::SuspendVolumeProtection(const std::u16string& drive, uint32_t restarts) {
  EncryptableVolume volume;
  HRESULT hr = volume.Open(drive);
  ComPtr<IWbemClassObject> in, out;
  if (hr == S_OK && restarts) {
    hr = volume.InParameters(L"DisableKeyProtectors", in);
    Variant count;
    count.get()->vt = VT_I4;
    count.get()->lVal = LONG(restarts);
    // Windows 7's method has no DisableCount: the restart count cannot be given there.
    if (hr == S_OK && FAILED(in->Put(L"DisableCount", 0, count.get(), 0)))
      hr = WBEM_E_INVALID_METHOD_PARAMETERS;
  }
  if (hr == S_OK)
    hr = volume.Call(L"DisableKeyProtectors", in.get(), out);
  if (hr != S_OK)
    return Fail(FailWith(WinError(hr)));
  return {};
}

Result<> Win32Storage::ResumeVolumeProtection(const std::u16string& drive) {
  EncryptableVolume volume;
  HRESULT hr = volume.Open(drive);
  ComPtr<IWbemClassObject> out;
  if (hr == S_OK)
    hr = volume.Call(L"EnableKeyProtectors", nullptr, out);
  if (hr != S_OK)
    return Fail(FailWith(WinError(hr)));
  return {};
}

}  // namespace lwp::win32
