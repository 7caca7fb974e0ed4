#include "adminsession.h"

#include <cstdlib>
#include <fstream>

#include "catlists.h"
#include "catrescmds.h"
#include "catsession.h"
#include "support/MemStream.h"

AdminSession::AdminSession(int fd, int timeoutMs) : client_(tpiptest::Client::overFd(fd, timeoutMs)) {}

bool AdminSession::Open() {
  if (!client_.openSession()) {
    error_ = "session request failed: " + client_.error();
    return false;
  }
  if (!client_.keyExchange(1, 3, 24)) {
    error_ = "key exchange failed: " + client_.error();
    return false;
  }
  return true;
}

PIdentifiedObject *AdminSession::Request(PIdentifiedObject *cmd) {
  MemOutStream out;
  out << cmd;
  if (!client_.writeStream(out.bytes)) {
    error_ = "send failed: " + client_.error();
    return nullptr;
  }
  // Parcels until they hold one whole object.
  tpiptest::Bytes got;
  for (int i = 0; i < 100000; ++i) {
    tpiptest::Parcel p;
    if (!client_.recvParcel(p)) {
      error_ = "receive failed: " + client_.error();
      return nullptr;
    }
    got.insert(got.end(), p.data.begin(), p.data.end());
    try {
      MemInStream in(got);
      PIdentifiedObject *o = nullptr;
      in >> o;
      if (o) return o;
    } catch (...) {
      // not complete yet
    }
  }
  error_ = "no whole answer";
  return nullptr;
}

std::unique_ptr<PAnswer> AdminSession::AsAnswer(PIdentifiedObject *o) {
  if (o && o->IsKindOf(&PAnswer::fakeTypeInfo)) return std::unique_ptr<PAnswer>(static_cast<PAnswer *>(o));
  delete o;
  return nullptr;
}

std::vector<std::string> AdminScriptWords(const std::string &line) {
  std::vector<std::string> words;
  std::string w;
  bool quoted = false, any = false;
  for (char c : line) {
    if (quoted) {
      if (c == '"')
        quoted = false;
      else
        w += c;
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == '#') {
      break;
    } else if (c == ' ' || c == '\t') {
      if (any) words.push_back(w);
      w.clear();
      any = false;
    } else {
      w += c;
      any = true;
    }
  }
  if (any) words.push_back(w);
  return words;
}

namespace {

const char *TagName(UgTag t) {
  switch (t) {
    case UgUnixOnly: return "native only";
    case UgQVOnly: return "database only";
    case UgBoth: return "both";
    default: return "not set";
  }
}

std::string Uid(uint32_t uid) { return uid == 0xFFFFFFFFu ? "-" : std::to_string(uid); }

}  // namespace

void AdminScript::PrintAnswer(const PAnswer &a) {
  out_ << "   m_ok " << a.m_ok << ", m_Win32errNum " << a.m_Win32errNum << ", m_QVerrNum " << a.m_QVerrNum;
  if (a.m_QVerrNum > 0xFFFF || a.m_QVerrNum >= 0xE000) out_ << " (0x" << std::hex << a.m_QVerrNum << std::dec << ")";
  out_ << "\n";
  for (POSITION p = a.m_errorParam.GetHeadPosition(); p;) out_ << "   error parameter: " << a.m_errorParam.GetNext(p).c_str() << "\n";
  for (POSITION p = a.m_logging.GetHeadPosition(); p;) {
    std::string line = a.m_logging.GetNext(p).c_str();
    while (!line.empty() && line.back() == '\n') line.pop_back();
    out_ << "   logging: " << line << "\n";
  }
  if (a.IsKindOf(&PAnswerInitConnection::fakeTypeInfo)) {
    out_ << "   protocol version " << static_cast<const PAnswerInitConnection &>(a).m_version << "\n";
  } else if (a.IsKindOf(&PAnswerLogin::fakeTypeInfo)) {
    const auto &l = static_cast<const PAnswerLogin &>(a);
    out_ << "   server release " << l.m_serverRelease.c_str() << "\n   product version " << l.m_agentVersion.c_str()
         << "\n   user mode " << (l.m_userMode == 0xFFFFFFFFu ? std::string("not set") : std::to_string(l.m_userMode))
         << "\n";
  } else if (a.IsKindOf(&PAnswerClassList::fakeTypeInfo)) {
    const auto &l = static_cast<const PAnswerClassList &>(a);
    for (POSITION p = l.m_classes.GetHeadPosition(); p;) {
      PClassInfo *c = l.m_classes.GetNext(p);
      out_ << "   class " << c->m_name.c_str() << (c->m_defaultObject ? " (has a default object)" : "") << "\n";
    }
  } else if (a.IsKindOf(&PAnswerUserList::fakeTypeInfo)) {
    const auto &l = static_cast<const PAnswerUserList &>(a);
    for (POSITION p = l.m_users.GetHeadPosition(); p;) {
      PUserInfo *u = l.m_users.GetNext(p);
      out_ << "   user " << u->m_name.c_str() << ": " << TagName(u->m_tag) << ", uid " << Uid(u->m_uid);
      if (!u->m_home.IsEmpty()) out_ << ", home " << u->m_home.c_str();
      if (!u->m_pgrp.IsEmpty()) out_ << ", group " << u->m_pgrp.c_str();
      out_ << "\n";
    }
  } else if (a.IsKindOf(&PAnswerResource::fakeTypeInfo)) {
    const PTxObject *o = static_cast<const PAnswerResource &>(a).m_pObject;
    if (o && o->IsKindOf(&PTxUser::fakeTypeInfo)) {
      const auto *u = static_cast<const PTxUser *>(o);
      out_ << "   " << u->m_className.c_str() << " " << u->m_objectName.c_str() << ": " << TagName(u->m_tag)
           << ", full name \"" << u->m_fullName.c_str() << "\", uid " << Uid(u->m_uid) << ", shell \""
           << u->m_shell.c_str() << "\", home \"" << u->m_home.c_str() << "\"" << (u->m_untouchable ? ", untouchable" : "")
           << "\n";
    } else if (o) {
      out_ << "   " << o->m_className.c_str() << " " << o->m_objectName.c_str() << "\n";
    }
  }
}

bool AdminScript::Send(PIdentifiedObject *cmd) {
  PIdentifiedObject *o = s_.Request(cmd);
  if (!o) {
    out_ << "   no answer: " << s_.Error() << "\n";
    last_.reset();
    return false;
  }
  last_ = AdminSession::AsAnswer(o);
  if (!last_) {
    out_ << "   the answer is not an answer object\n";
    return false;
  }
  PrintAnswer(*last_);
  return true;
}

std::unique_ptr<PTxUser> AdminScript::ReadUser(const std::string &name) {
  PCmdGetResource get;
  get.m_className = "USER";
  get.m_objectName = name.c_str();
  std::unique_ptr<PAnswer> a = AdminSession::AsAnswer(s_.Request(&get));
  if (!a || !a->m_ok || !a->IsKindOf(&PAnswerResource::fakeTypeInfo)) return nullptr;
  auto *r = static_cast<PAnswerResource *>(a.get());
  if (!r->m_pObject || !r->m_pObject->IsKindOf(&PTxUser::fakeTypeInfo)) return nullptr;
  std::unique_ptr<PTxUser> u(static_cast<PTxUser *>(r->m_pObject));
  r->m_pObject = nullptr;
  return u;
}

bool AdminScript::Edit(PTxUser &u, const std::string &assignment) {
  size_t eq = assignment.find('=');
  if (eq == std::string::npos) return false;
  std::string k = assignment.substr(0, eq), v = assignment.substr(eq + 1);
  if (k == "fullname") u.m_fullName = v.c_str();
  else if (k == "shell") u.m_shell = v.c_str();
  else if (k == "home") u.m_home = v.c_str();
  else if (k == "gecos") u.m_gecos = v.c_str();
  else if (k == "pgrp") u.m_pgrp = v.c_str();
  else if (k == "country") u.m_country = v.c_str();
  else if (k == "phone") u.m_phone = v.c_str();
  else if (k == "location") u.m_location = v.c_str();
  else if (k == "password") u.m_password = v.c_str();
  else if (k == "uid") u.m_uid = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
  else return false;
  return true;
}

bool AdminScript::Step(const std::vector<std::string> &w) {
  if (w.empty()) return true;
  const std::string &op = w[0];
  out_ << "> ";
  for (size_t i = 0; i < w.size(); ++i) {
    // The password is the client's secret: never printed.
    bool secret = (op == "login" && i == 2) || w[i].rfind("password=", 0) == 0;
    out_ << (i ? " " : "") << (secret ? std::string(w[i].substr(0, w[i].find('=') + 1)) + "***" : w[i]);
  }
  out_ << "\n";
  if (op == "init" && w.size() == 1) {
    PCmdInitConnection c;
    return Send(&c);
  }
  if (op == "login" && (w.size() == 3 || w.size() == 4)) {
    PCmdLogin c;
    c.m_userName = w[1].c_str();
    c.m_password = w[2].c_str();
    if (w.size() == 4) c.m_agentUser = w[3].c_str();
    return Send(&c);
  }
  if (op == "classes" && w.size() == 1) {
    PCmdListClasses c;
    return Send(&c);
  }
  if (op == "map" && w.size() == 1) {
    PCmdMapClass c;
    return Send(&c);
  }
  if (op == "users" && w.size() == 1) {
    PCmdListUsers c;
    return Send(&c);
  }
  if (op == "show" && w.size() == 2) {
    PCmdGetResource c;
    c.m_className = "USER";
    c.m_objectName = w[1].c_str();
    return Send(&c);
  }
  if (op == "create" && w.size() >= 3) {
    PCmdChangeResource c;
    auto *u = new PTxUser;
    c.m_pNew = u;
    u->m_className = "USER";
    u->m_objectName = w[1].c_str();
    u->m_tag = w[2] == "both" ? UgBoth : w[2] == "db" ? UgQVOnly : w[2] == "native" ? UgUnixOnly : UgNotSet;
    for (size_t i = 3; i < w.size(); ++i)
      if (!Edit(*u, w[i])) {
        out_ << "   bad field " << w[i] << "\n";
        return false;
      }
    return Send(&c);
  }
  if (op == "change" && w.size() >= 3) {
    std::unique_ptr<PTxUser> old = ReadUser(w[1]);
    if (!old) {
      out_ << "   cannot read user " << w[1] << "\n";
      return false;
    }
    PCmdChangeResource c;
    c.m_pNew = static_cast<PTxUser *>(old->Clone());
    for (size_t i = 2; i < w.size(); ++i)
      if (!Edit(*static_cast<PTxUser *>(c.m_pNew), w[i])) {
        out_ << "   bad field " << w[i] << "\n";
        return false;
      }
    c.m_pOld = old.release();
    return Send(&c);
  }
  if (op == "delete" && w.size() == 2) {
    PCmdDeleteResource c;
    c.m_className = "USER";
    c.m_objectName = w[1].c_str();
    return Send(&c);
  }
  if (op == "logout" && w.size() == 1) {
    PCmdLogout c;
    return Send(&c);
  }
  out_ << "   unknown step\n";
  return false;
}

bool AdminScript::RunFile(const std::string &path) {
  std::ifstream in(path);
  if (!in) {
    out_ << "cannot open " << path << "\n";
    return false;
  }
  std::string line;
  while (std::getline(in, line))
    if (!Step(AdminScriptWords(line))) return false;
  return true;
}
