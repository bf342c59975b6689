// The tree of nodes in which the business layer hands an organisation to the
// UI side. Nodes are held by std::shared_ptr; a node owns its record by value
// and its children through shared pointers.
#pragma once

#include <memory>
#include <vector>

#include "records/organization_data.h"

namespace uiadaptor {

class BaseOrganizationNode;
using OrganizationNodePtr = std::shared_ptr<BaseOrganizationNode>;
using OrganizationNodeList = std::vector<OrganizationNodePtr>;

class BaseOrganizationNode {
 public:
  BaseOrganizationNode() = default;
  BaseOrganizationNode(const BaseOrganizationNode&) = default;
  BaseOrganizationNode& operator=(const BaseOrganizationNode&) = default;
  virtual ~BaseOrganizationNode() = default;

  // 1 department, 2 person, 3 company.
  virtual int GetType() const = 0;

  int unique_id = 0;  // the node's index
  int father_id = 0;  // the parent's index; 0 at the top
  int reserved = 0;   // carried, not interpreted
};

class OrganizationNodeDepartment : public BaseOrganizationNode {
 public:
  int GetType() const override { return 1; }

  DepartmentData department;
  OrganizationNodeList children;
};

class OrganizationNodePerson : public BaseOrganizationNode {
 public:
  int GetType() const override { return 2; }

  CompanyUserData user;
};

class OrganizationNodeCompany : public BaseOrganizationNode {
 public:
  // A company node is the root of its tree: index 1, no parent.
  OrganizationNodeCompany() { unique_id = 1; }
  int GetType() const override { return 3; }

  OrganizationNodeList children;
  CompanyData company;
};

}  // namespace uiadaptor
