/*
 * Builds one node of a named tree that holds a record and links up to its parent.
 */
#include "ManifestNode.h"

_ManifestNode::_ManifestNode(_ManifestNode *parentNode, _MbdbRecord nodeRecord, const QString &nodeName)
    : name(nodeName), record(std::move(nodeRecord)), parent(parentNode)
{
}

_ManifestNode::~_ManifestNode()
{
    // A node owns its children, so deleting one frees its whole subtree; a child must not sit
    // under two parents.
    qDeleteAll(children);
}
